// Runs the sysop's command interpreter on the sysop's terminal, and waits.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A shell needs the sysop's terminal: without one (headless) none may run, since
// the door's own standard handles may be the caller's line.
bool shellTerminalAvailable();

struct ShellRun {
    bool started = false;
    std::string program;  // what was run, for a message when it could not start
};

// COMSPEC's value when it is set and not empty, else SHELL, else /bin/sh, with the
// terminal handed to it (`notice` left on it) and taken back afterwards.
ShellRun runCommandInterpreter(std::string_view comspec, std::string_view notice);

}  // namespace platform
