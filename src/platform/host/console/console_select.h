// Which sysop's terminal the door runs with, from VELCONSOLE: `tty` draws on the
// process's terminal, a path (`/dev/pts/7`) on that terminal, `none` runs headless;
// unset, the terminal is used when stdin and stdout are one and no caller's wire
// runs over them. Never on the device that carries the caller.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ConsoleKind { Tty, Device, Headless };

struct ConsoleChoice {
    ConsoleKind kind = ConsoleKind::Headless;
    std::string device;     // the terminal's path, for Device
    std::string complaint;  // a setting that is not understood: the set-up is wrong
};

// The choice for an environment ("NAME=value" entries) and the process's stdio.
ConsoleChoice chooseConsole(const std::vector<std::string>& environment, bool stdioWireInUse,
                            bool stdioIsTerminal);

// Installs the backend chosen for this process and its environment, after the
// wires are attached: a terminal that carries one of them is refused. Every
// terminal that is not used is reported on stderr and the door runs headless.
void installConsoleFromEnvironment(const std::vector<std::string>& environment, bool stdioWireInUse);

// Why the last installation's VELCONSOLE cannot stand (an unknown value, a device
// that cannot be opened or is no terminal); empty when it can. The session ends the
// door with it. A terminal refused for carrying the caller is no such mistake.
const std::string& consoleSetupComplaint();

}  // namespace platform
