// The process as DOS gives it to a program: the command-line arguments and the
// environment, in their stored order. main() fills them; tests set their own.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string>& commandArguments();  // without the program name
std::vector<std::string>& environmentEntries();  // "NAME=value"
// Fills both from main()'s arguments and the host environment.
void captureProcess(int argc, char** argv, char** envp);

}  // namespace platform
