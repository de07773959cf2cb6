#include "platform/dos/process.h"

#include <cstdlib>

extern char** environ;

namespace platform {

std::vector<std::string>& commandArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::vector<std::string>& environmentEntries() {
    static std::vector<std::string> entries;
    return entries;
}

void captureProcess(int argc, char** argv, char** envp) {
    auto& arguments = commandArguments();
    arguments.clear();
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    auto& entries = environmentEntries();
    entries.clear();
    for (char** e = envp ? envp : environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
}

}  // namespace platform
