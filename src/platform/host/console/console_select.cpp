#include "platform/host/console/console_select.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/host/console/console.h"
#include "platform/host/console/tty_console.h"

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
    } else {
        choice.kind = ConsoleKind::Headless;
        choice.complaint = "VELCONSOLE=" + std::string(*setting) +
                           " is not known (use tty or none); running without the sysop's screen.";
    }
    return choice;
}

void installConsoleFromEnvironment(const std::vector<std::string>& environment, bool stdioWireInUse) {
    const bool stdioIsTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    const ConsoleChoice choice = chooseConsole(environment, stdioWireInUse, stdioIsTerminal);
    if (!choice.complaint.empty()) std::fprintf(stderr, "%s\n", choice.complaint.c_str());
    if (choice.kind == ConsoleKind::Headless) {
        setConsoleBackend(nullptr);
        return;
    }
    std::string error;
    auto tty = TtyConsole::openSysopTerminal(stdioWireInUse, error);
    if (!tty) {
        std::fprintf(stderr, "The sysop's terminal cannot be used (%s); running without the sysop's screen.\n",
                     error.c_str());
        setConsoleBackend(nullptr);
        return;
    }
    setConsoleBackend(std::move(tty));
}

}  // namespace platform
