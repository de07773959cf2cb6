// The sysop's terminal behind the screen model and keyboard buffer, chosen by
// VELCONSOLE: `tty` draws the cells with ncursesw and decodes keys, `none` is headless.
#pragma once

#include <memory>
#include <string_view>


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
    // After suspend(): a line left on the terminal for whoever uses it meanwhile.
    virtual void leaveNotice(std::string_view /*line*/) {}
    // The terminal itself, for the shell's standard handles; -1 where there is none
    // (headless), and then no shell may run: the door's own may be the caller's line.
    struct Handles {
        int input = -1;
        int output = -1;
    };
    virtual Handles terminalHandles() const { return {}; }
    // A sysop sees this screen and can type on its keyboard: false headless, and
    // for a terminal that has gone away.
    virtual bool seenBySysop() const { return true; }
};

class HeadlessConsole : public ConsoleBackend {
public:
    void present(const ScreenModel&) override {}
    void pollInput(KeyboardBuffer&) override {}
    bool seenBySysop() const override { return false; }
};

ConsoleBackend& consoleBackend();
void setConsoleBackend(std::unique_ptr<ConsoleBackend> backend);  // nullptr: headless
// Draws the screen through the backend when it changed (throttled by callers).
void presentScreen();
// The screen has changed since it was last drawn.
bool screenChanged();

}  // namespace platform
