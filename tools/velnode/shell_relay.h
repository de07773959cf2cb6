// The door's DOS shell on an attached sysop's terminal runs on a terminal of its own:
// velnode opens a pseudo-terminal with the sysop's modes and size, lends the door its
// far end, and carries the bytes between it and the sysop's terminal while the shell
// runs. The shell can then make it its controlling terminal (job control, Ctrl-C,
// Ctrl-Z), which the sysop's own terminal, the login's, cannot be for it.
#pragma once

#include <termios.h>

#include <string>

#include "platform/host/idle.h"

class ShellRelay : public platform::PollSource {
public:
    ShellRelay() = default;
    ~ShellRelay() override { finish(); }
    ShellRelay(const ShellRelay&) = delete;
    ShellRelay& operator=(const ShellRelay&) = delete;

    // Opens the pseudo-terminal for the terminal on `input`/`output`, whose modes
    // (as the shell should get them: the console has let go of it) and size it
    // copies, and puts the sysop's terminal in raw mode, so that every key goes to
    // the shell as typed. False with the reason in `why`.
    bool start(int input, int output, std::string& why);
    bool running() const { return master_ >= 0; }
    // The far end, to lend; -1 once closeShellEnd() has let go of it.
    int shellEnd() const { return slave_; }
    // After the far end went to the door: only the shell holds it now, so its end
    // shows here as the line hanging up.
    void closeShellEnd();
    // The shell has ended: what it still wrote goes out, the sysop's terminal gets
    // its modes back.
    void finish();

    void prepareWait(Watches& watches) override;
    void waitEnded(const Watches& watches) override;

private:
    void fromTerminal();
    void fromShell();
    void followSize();

    int input_ = -1, output_ = -1;
    int master_ = -1, slave_ = -1;
    termios saved_{};
    bool restore_ = false;
    std::string toShell_;  // keys the shell has not taken yet
    unsigned short rows_ = 0, columns_ = 0;
};
