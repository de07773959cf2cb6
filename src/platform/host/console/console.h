// The sysop's terminal behind the screen model and keyboard buffer, chosen by
// VELCONSOLE: `tty` draws the cells with ncursesw and decodes keys, `none` is headless.
#pragma once

#include <memory>

namespace platform {

class ScreenModel;
class KeyboardBuffer;

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;
    // Draws what changed since the last call.
    virtual void present(const ScreenModel& screen) = 0;
    // Moves waiting terminal keys into the buffer.
    virtual void pollInput(KeyboardBuffer& keys) = 0;
    virtual void bell() {}
    // The DOS shell hands the terminal over and takes it back.
    virtual void suspend() {}
    virtual void resume() {}
};

class HeadlessConsole : public ConsoleBackend {
public:
    void present(const ScreenModel&) override {}
    void pollInput(KeyboardBuffer&) override {}
};

ConsoleBackend& consoleBackend();
void setConsoleBackend(std::unique_ptr<ConsoleBackend> backend);  // nullptr: headless
// Draws the screen through the backend when it changed (throttled by callers).
void presentScreen();

}  // namespace platform
