// The terminal backend on a pseudo-terminal of its own: a child process drives it
// on the pty's slave side; the test types on the master side and reads what ncurses
// drew. No real terminal is involved.
#include "platform/host/console/tty_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/console/cp437.h"
#include "platform/host/idle.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;

// What the child process can do: report a line to the test, wait for its go-ahead.
struct ChildChannel {
    int reportFd;
    int controlFd;
    void report(const std::string& line) const {
        const std::string text = line + "\n";
        [[maybe_unused]] auto n = ::write(reportFd, text.data(), text.size());
    }
    char await() const {
        char c = 0;
        return ::read(controlFd, &c, 1) == 1 ? c : 0;
    }
};

class PtyChild {
public:
    PtyChild(int columns, int rows, const std::function<void(const ChildChannel&)>& body) {
        ::signal(SIGPIPE, SIG_IGN);  // a child that ended early fails the test, not the run
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const std::string slaveName = ::ptsname(master_);
        setSize(columns, rows);
        int report[2], control[2];
        if (::pipe(report) != 0 || ::pipe(control) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::close(report[0]);
            ::close(control[1]);
            ::setsid();
            const int slave = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDOUT_FILENO);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            platform::setClock(nullptr);
            platform::resetMachine();
            body(ChildChannel{report[1], control[0]});
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(control[0]);
        reportFd_ = report[0];
        controlFd_ = control[1];
    }

    ~PtyChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, reportFd_, controlFd_})
            if (fd >= 0) ::close(fd);
    }

    bool started() const { return pid_ > 0; }

    // The child's next report; meanwhile everything drawn is collected in output.
    std::string nextReport() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto nl = reports_.find('\n');
            if (nl != std::string::npos) {
                std::string line = reports_.substr(0, nl);
                reports_.erase(0, nl + 1);
                drainTerminal();
                return line;
            }
            pollfd fds[2] = {{master_, POLLIN, 0}, {reportFd_, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            char buf[4096];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) output.append(buf, static_cast<std::size_t>(n));
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(reportFd_, buf, sizeof buf);
                if (n <= 0) return "<child ended>";
                reports_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return "<timeout>";
    }

    // What the child drew before reporting may still be on its way through the pty.
    void drainTerminal() {
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 30) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Output drawn since the last call.
    std::string newOutput() {
        std::string fresh = output.substr(seen_);
        seen_ = output.size();
        return fresh;
    }

    void type(const std::string& bytes) { [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size()); }
    void goAhead() { [[maybe_unused]] auto n = ::write(controlFd_, "g", 1); }
    void setSize(int columns, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    // The terminal settings of the slave side, as the child left them.
    termios slaveModes() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }

    std::string output;

private:
    int master_ = -1, reportFd_ = -1, controlFd_ = -1;
    pid_t pid_ = -1;
    std::string reports_;
    std::size_t seen_ = 0;
};

// Child side: reads keys until `count` have come or a second has passed.
std::string collectKeys(platform::TtyConsole& console, std::size_t count) {
    platform::KeyboardBuffer keys;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, 10);
        console.pollInput(keys);
    }
    std::string line;
    char buf[16];
    while (keys.available()) {
        const platform::KeyEvent k = keys.pop();
        std::snprintf(buf, sizeof buf, "%02X/%02X ", k.ch, k.scan);
        line += buf;
    }
    return line;
}

void writeText(int row, int col, const char* text, std::uint8_t attr) {
    for (; *text; ++text, ++col) platform::screen().at(row, col) = {static_cast<std::uint8_t>(*text), attr};
    platform::screen().touch();
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST(TtyConsole, DrawsTheCellsAsGlyphsInTheirColoursAndOnlyWhatChanged) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        std::string error;
        auto console = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (!console) return ch.report("open failed: " + error);
        platform::screen().reset();
        writeText(0, 0, "Harbor Lights BBS \xc9\xcd\xbb \xb3\x01\xe1", 0x1E);
        writeText(3, 10, "555-0142", 0x4F);
        platform::screen().setCursor(20, 60);
        console->present(platform::screen());
        ch.report("drawn");
        ch.await();
        writeText(3, 10, "7", 0x4F);
        console->present(platform::screen());
        ch.report("changed");
        ch.await();
        console->present(platform::screen());
        ch.report("again");
        ch.await();
        console->bell();
        console->close();
        ch.report("closed");
        ch.await();
    });
    ASSERT_TRUE(child.started());

    ASSERT_EQ(child.nextReport(), "drawn");
    const std::string first = child.newOutput();
    EXPECT_TRUE(contains(first, "Harbor Lights BBS " + platform::cp437ToUtf8(std::string_view("\xc9\xcd\xbb \xb3\x01\xe1"))))
        << first;
    EXPECT_TRUE(contains(first, "\x1b[93m")) << "bright yellow (brown + bright)";
    EXPECT_TRUE(contains(first, "\x1b[44m")) << "on blue";
    EXPECT_TRUE(contains(first, "\x1b[97m")) << "bright white";
    EXPECT_TRUE(contains(first, "\x1b[41m")) << "on red";
    EXPECT_TRUE(contains(first, "555-0142"));
    EXPECT_TRUE(contains(first, "\x1b[21;61H")) << "the cursor ends at row 21, column 61";

    child.goAhead();
    ASSERT_EQ(child.nextReport(), "changed");
    const std::string second = child.newOutput();
    EXPECT_TRUE(contains(second, "\x1b[4;11H")) << second;
    EXPECT_TRUE(contains(second, "7")) << second;
    EXPECT_FALSE(contains(second, "Harbor")) << second;
    EXPECT_FALSE(contains(second, "55")) << second;
    EXPECT_LT(second.size(), 80u) << "one cell, its colours and the cursor: " << second;

    child.goAhead();
    ASSERT_EQ(child.nextReport(), "again");
    EXPECT_EQ(child.newOutput(), "") << "nothing changed, nothing drawn";

    child.goAhead();
    ASSERT_EQ(child.nextReport(), "closed");
    const std::string last = child.newOutput();
    EXPECT_TRUE(contains(last, "\a"));
    EXPECT_TRUE(contains(last, "\x1b[?1049l")) << "the terminal's own screen is back";
    const termios modes = child.slaveModes();
    EXPECT_TRUE(modes.c_lflag & ICANON) << "line input restored";
    EXPECT_TRUE(modes.c_lflag & ECHO) << "echo restored";
    child.goAhead();
}

TEST(TtyConsole, ASmallTerminalShowsWhyAndTheScreenComesBackWhenItGrows) {
    PtyChild child(70, 20, [](const ChildChannel& ch) {
        std::string error;
        auto console = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (!console) return ch.report("open failed: " + error);
        platform::screen().reset();
        writeText(12, 0, "Welcome to Harbor Lights", 0x07);
        console->present(platform::screen());
        ch.report(console->tooSmall() ? "small" : "big");
        ch.await();
        // Keys still come while the screen does not fit; the resize comes as a key.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        platform::KeyboardBuffer keys;
        while (console->tooSmall() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, 10);
            console->pollInput(keys);
        }
        ch.report(console->tooSmall() ? "still small" : "big");
        ch.await();
    });
    ASSERT_TRUE(child.started());

    ASSERT_EQ(child.nextReport(), "small");
    const std::string message = child.newOutput();
    EXPECT_TRUE(contains(message, "Quorla needs a terminal of at least 80x25; this one is 70x20.")) << message;
    EXPECT_FALSE(contains(message, "Welcome"));

    child.setSize(100, 30);
    child.goAhead();
    ASSERT_EQ(child.nextReport(), "big");
    const std::string redrawn = child.newOutput();
    EXPECT_TRUE(contains(redrawn, "Welcome to Harbor Lights")) << redrawn;
    child.goAhead();
}

TEST(TtyConsole, TypedKeysArriveAsBiosPairs) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        std::string error;
        auto console = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (!console) return ch.report("open failed: " + error);
        console->present(platform::screen());
        ch.report("ready");
        ch.report(collectKeys(*console, 11));
        ch.await();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");

    // As xterm sends them: F1, Shift-F1, Alt-F, Up, PgUp, Home, ß, Backspace, Enter,
    // Ctrl-K, a.
    child.type("\x1bOP" "\x1b[1;2P" "\x1b" "f" "\x1bOA" "\x1b[5~" "\x1bOH" "\xc3\x9f" "\x7f" "\r" "\x0b" "a");
    EXPECT_EQ(child.nextReport(), "00/3B 00/54 00/21 00/48 00/49 00/47 E1/00 08/0E 0D/1C 0B/25 61/1E ");
    child.goAhead();
}

TEST(TtyConsole, AloneEscIsTheEscKeyAndTheShellGetsTheTerminalMeanwhile) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        std::string error;
        auto console = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (!console) return ch.report("open failed: " + error);
        writeText(0, 0, "before the shell", 0x07);
        console->present(platform::screen());
        ch.report("ready");
        ch.report(collectKeys(*console, 1));
        console->suspend();
        ch.report("suspended");
        ch.await();
        // Typed while suspended: the shell's, never ours.
        platform::KeyboardBuffer keys;
        console->pollInput(keys);
        ch.report(keys.available() ? "read while suspended" : "nothing read");
        char sink[64];
        [[maybe_unused]] auto n = ::read(STDIN_FILENO, sink, sizeof sink);
        console->resume();
        ch.report("resumed");
        ch.report(collectKeys(*console, 1));
        ch.await();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");

    child.type("\x1b");
    EXPECT_EQ(child.nextReport(), "1B/01 ");
    ASSERT_EQ(child.nextReport(), "suspended");
    child.newOutput();
    EXPECT_TRUE(child.slaveModes().c_lflag & ICANON) << "the shell gets a terminal in line mode";

    child.type("exit\n");
    child.goAhead();
    EXPECT_EQ(child.nextReport(), "nothing read");
    ASSERT_EQ(child.nextReport(), "resumed");
    EXPECT_FALSE(child.slaveModes().c_lflag & ICANON) << "raw again";
    child.type("x");
    EXPECT_EQ(child.nextReport(), "78/2D ");
    EXPECT_TRUE(contains(child.newOutput(), "before the shell")) << "redrawn in full";
    child.goAhead();
}

TEST(TtyConsole, CellColoursFollowThePcAttribute) {
    struct Case {
        std::uint8_t attr;
        bool sixteen;
        platform::CellColours want;
    };
    const Case cases[] = {
        {0x07, false, {COLOR_WHITE, COLOR_BLACK, false, false}},
        {0x0F, false, {COLOR_WHITE, COLOR_BLACK, true, false}},
        {0x0F, true, {COLOR_WHITE + 8, COLOR_BLACK, false, false}},
        {0x1E, false, {COLOR_YELLOW, COLOR_BLUE, true, false}},
        {0x1E, true, {COLOR_YELLOW + 8, COLOR_BLUE, false, false}},
        {0x06, true, {COLOR_YELLOW, COLOR_BLACK, false, false}},
        {0x4C, true, {COLOR_RED + 8, COLOR_RED, false, false}},
        {0x3A, true, {COLOR_GREEN + 8, COLOR_CYAN, false, false}},
        {0x59, false, {COLOR_BLUE, COLOR_MAGENTA, true, false}},
        {0x70, false, {COLOR_BLACK, COLOR_WHITE, false, false}},
        {0xF0, true, {COLOR_BLACK, COLOR_WHITE, false, true}},
        {0x8F, false, {COLOR_WHITE, COLOR_BLACK, true, true}},
    };
    for (const Case& c : cases) {
        const platform::CellColours got = platform::cellColours(c.attr, c.sixteen);
        EXPECT_EQ(got.foreground, c.want.foreground) << std::hex << int(c.attr);
        EXPECT_EQ(got.background, c.want.background) << std::hex << int(c.attr);
        EXPECT_EQ(got.bold, c.want.bold) << std::hex << int(c.attr);
        EXPECT_EQ(got.blink, c.want.blink) << std::hex << int(c.attr);
    }
}

}  // namespace
