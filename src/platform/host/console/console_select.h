// Which sysop's terminal the door runs with, from VELCONSOLE: `tty` draws on the
// terminal, `none` runs headless; unset, the terminal is used when stdin and stdout
// are one and no caller's wire runs over them.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ConsoleKind { Tty, Headless };

struct ConsoleChoice {
    ConsoleKind kind = ConsoleKind::Headless;
    std::string complaint;  // for the sysop on stderr, when the setting is not understood
};

// The choice for an environment ("NAME=value" entries) and the process's stdio.
ConsoleChoice chooseConsole(const std::vector<std::string>& environment, bool stdioWireInUse,
                            bool stdioIsTerminal);

// Installs the backend chosen for this process and its environment; a terminal
// that cannot be opened is reported on stderr and the door runs headless.
void installConsoleFromEnvironment(const std::vector<std::string>& environment, bool stdioWireInUse);

}  // namespace platform
