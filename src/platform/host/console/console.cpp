#include "platform/host/console/console.h"

#include "platform/machine/screen.h"

namespace platform {

namespace {

// Made at the first use.
std::unique_ptr<ConsoleBackend>& currentBackend() {
    static std::unique_ptr<ConsoleBackend> backend = std::make_unique<HeadlessConsole>();
    return backend;
}

// A backend that has never drawn must draw once, whatever the generation is.
bool presentedOnce = false;
std::uint64_t presentedGeneration = 0;

}  // namespace

ConsoleBackend& consoleBackend() { return *currentBackend(); }

void setConsoleBackend(std::unique_ptr<ConsoleBackend> backend) {
    currentBackend() = backend ? std::move(backend) : std::make_unique<HeadlessConsole>();
    presentedOnce = false;
}

void presentScreen() {
    const ScreenModel& s = screen();
    if (presentedOnce && s.generation() == presentedGeneration) return;
    consoleBackend().present(s);
    presentedGeneration = s.generation();
    presentedOnce = true;
}

bool screenChanged() { return !presentedOnce || screen().generation() != presentedGeneration; }

}  // namespace platform
