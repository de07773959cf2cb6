// Runs the sysop's command interpreter with the terminal handed to it, and waits.
#pragma once

#include <string_view>

namespace platform {

// COMSPEC's value when it is set and not empty, else SHELL, else /bin/sh. Returns
// false when nothing could be started.
bool runCommandInterpreter(std::string_view comspec);

}  // namespace platform
