#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/host/host.h"

namespace platform {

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
