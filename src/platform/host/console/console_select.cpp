#include "platform/host/console/console_select.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/host/console/console.h"
#include "platform/host/console/tty_console.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"

namespace platform {

namespace {

constexpr std::string_view CONSOLE_VARIABLE = "VELCONSOLE=";
constexpr std::string_view CONSOLE_TTY = "tty";
constexpr std::string_view CONSOLE_NONE = "none";

// The first entry of the variable, as the environment is searched.
std::optional<std::string_view> consoleSetting(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment)
        if (std::string_view(entry).starts_with(CONSOLE_VARIABLE))
            return std::string_view(entry).substr(CONSOLE_VARIABLE.size());
    return std::nullopt;
}

std::string setupComplaint;

// A set-up mistake: kept for the session, whose start-up says it as its fatal error.
void complain(const std::string& text) { setupComplaint = text; }

// Every descriptor the attached wires hold: the sysop's screen stays off their devices.
std::vector<int> callerDescriptors() {
    std::vector<int> fds;
    for (int index = 0; index < COM_PORT_COUNT; ++index) {
        const HostWire* wire = attachedWire(index);
        if (!wire) continue;
        const LineDescriptors line = wire->descriptors();
        for (int fd : {line.input, line.output})
            if (fd >= 0) fds.push_back(fd);
    }
    return fds;
}

}  // namespace

ConsoleChoice chooseConsole(const std::vector<std::string>& environment, bool stdioWireInUse,
                            bool stdioIsTerminal) {
    ConsoleChoice choice;
    const auto setting = consoleSetting(environment);
    if (!setting || setting->empty()) {
        choice.kind = stdioIsTerminal && !stdioWireInUse ? ConsoleKind::Tty : ConsoleKind::Headless;
    } else if (*setting == CONSOLE_TTY) {
        choice.kind = ConsoleKind::Tty;
    } else if (*setting == CONSOLE_NONE) {
        choice.kind = ConsoleKind::Headless;
    } else if (setting->starts_with('/')) {
        choice.kind = ConsoleKind::Device;
        choice.device = std::string(*setting);
    } else {
        choice.kind = ConsoleKind::Headless;
        choice.complaint = "VELCONSOLE=" + std::string(*setting) +
                           " is not known (use tty, none or a terminal device such as /dev/pts/7).";
    }
    return choice;
}

void installConsoleFromEnvironment(const std::vector<std::string>& environment, bool stdioWireInUse) {
    setupComplaint.clear();
    const bool stdioIsTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    const ConsoleChoice choice = chooseConsole(environment, stdioWireInUse, stdioIsTerminal);
    if (!choice.complaint.empty()) complain(choice.complaint);
    if (choice.kind == ConsoleKind::Headless) {
        setConsoleBackend(nullptr);
        return;
    }
    std::string error;
    TtyConsole::Refusal refusal = TtyConsole::Refusal::None;
    auto tty = TtyConsole::openSysopTerminal(choice.device, stdioWireInUse, callerDescriptors(), error, refusal);
    if (tty) {
        setConsoleBackend(std::move(tty));
        return;
    }
    setConsoleBackend(nullptr);
    if (refusal == TtyConsole::Refusal::CarriesCaller)
        std::fprintf(stderr, "The sysop's screen would be drawn on the caller's line (%s); running without it.\n",
                     error.c_str());
    else if (choice.kind == ConsoleKind::Device)
        complain("VELCONSOLE=" + choice.device + " cannot be used (" + error + ").");
    else
        std::fprintf(stderr, "The sysop's terminal cannot be used (%s); running without the sysop's screen.\n",
                     error.c_str());
}

const std::string& consoleSetupComplaint() { return setupComplaint; }

}  // namespace platform
