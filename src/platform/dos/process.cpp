#include "platform/dos/process.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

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

namespace {

// Never destroyed: exit handlers and static destructors run in any order.
std::vector<void (*)()>& restorers() {
    static auto* all = new std::vector<void (*)()>;
    return *all;
}

std::terminate_handler previousTerminate = nullptr;

void restoreAll() {
    for (auto it = restorers().rbegin(); it != restorers().rend(); ++it) (*it)();
}

[[noreturn]] void terminateRestoring() {
    restoreAll();
    if (previousTerminate) previousTerminate();
    std::abort();
}

}  // namespace

void atProcessEnd(void (*restore)()) {
    auto& all = restorers();
    if (std::find(all.begin(), all.end(), restore) != all.end()) return;
    if (all.empty()) {
        std::atexit(restoreAll);
        previousTerminate = std::set_terminate(terminateRestoring);
    }
    all.push_back(restore);
}

}  // namespace platform
