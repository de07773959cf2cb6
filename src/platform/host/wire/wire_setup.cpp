// The wires behind COM1 and COM2, from VELCOM1 and VELCOM2.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"

namespace platform {

namespace {

std::optional<std::string> environmentValue(const std::vector<std::string>& environment,
                                            const std::string& name) {
    const std::string prefix = name + "=";
    for (const std::string& entry : environment)
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    return std::nullopt;
}

// The door's own stdin or stdout carries the caller, so the sysop's terminal and
// keyboard must not be looked for there.
bool onStdio(const WireForm& form) {
    return form.kind == WireKind::Stdio || (form.kind == WireKind::Fd && form.fd <= STDOUT_FILENO);
}

}  // namespace

WireSetup attachWiresFromEnvironment(const std::vector<std::string>& environment) {
    WireSetup setup;
    std::string stdioOwner;
    for (int index = 0; index < COM_PORT_COUNT; ++index) {
        const std::string name = wireVariable(index);
        const auto value = environmentValue(environment, name);
        if (!value || value->empty()) continue;
        std::string error;
        auto form = parseWireForm(*value, error);
        if (form && onStdio(*form) && !stdioOwner.empty()) {
            error = "the standard input and output already carry " + stdioOwner;
            form.reset();
        }
        std::unique_ptr<HostWire> wire;
        if (form) {
            // Said before the wait, which can be long, so the sysop knows where to connect.
            auto notice = [&name](const std::string& address) {
                std::fprintf(stderr, "Waiting for a caller on %s (%s)...\n", address.c_str(), name.c_str());
                std::fflush(stderr);
            };
            wire = openWireForm(*form, error, notice);
        }
        if (!wire) {
            const std::string complaint = name + "=" + *value + ": " + error;
            setup.complaints += complaint + "\n";
            noteWireComplaint(index, complaint);
            continue;
        }
        if (onStdio(*form)) {
            setup.stdioInUse = true;
            stdioOwner = name;
        }
        attachWire(index, std::move(wire));
    }
    return setup;
}

}  // namespace platform
