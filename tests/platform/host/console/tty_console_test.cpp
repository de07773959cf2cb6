// The terminal backend on a pseudo-terminal of its own: a child process drives it
// on the pty's slave side; the test types on the master side and reads what ncurses
// drew. No real terminal is involved.
#include "platform/host/console/tty_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/shell.h"
#include "platform/host/clock.h"
#include "platform/host/cp437.h"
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

// The console on the child's terminal (stdin and stdout); reported when it fails.
std::unique_ptr<platform::TtyConsole> openOnTheTerminal(const ChildChannel& ch) {
    std::string error;
    auto console = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
    if (!console) ch.report("open failed: " + error);
    return console;
}

class PtyChild {
public:
    PtyChild(int columns, int rows, const std::function<void(const ChildChannel&)>& body,
             const char* term = "xterm-256color") {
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
            ::setenv("TERM", term, 1);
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

    // Collects what is drawn for a while, without waiting for a report.
    void collectFor(std::chrono::milliseconds span) {
        const auto deadline = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
            pollfd p{master_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) output.append(buf, static_cast<std::size_t>(n));
        }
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
    // The terminal goes away (its window closed): the pty's master is closed.
    void hangUp() {
        ::close(master_);
        master_ = -1;
    }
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

std::string pairText(platform::KeyEvent k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X/%02X ", k.ch, k.scan);
    return buf;
}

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
    while (keys.available()) line += pairText(keys.pop());
    return line;
}

// Child side, the door at work: takes keys one at a time from the BIOS's buffer,
// letting the console fill it before each, until `count` have come or a few
// seconds have passed.
std::vector<platform::KeyEvent> takeKeysOneByOne(platform::TtyConsole& console, std::size_t count) {
    platform::KeyboardBuffer& keys = platform::keyboard();
    std::vector<platform::KeyEvent> taken;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
        console.pollInput(keys);
        if (keys.available()) {
            taken.push_back(keys.pop());
            continue;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    return taken;
}

// How many descriptors the last time-slice wait watched for input.
int watchedForInput() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (platform::watchedEvents(fd) & POLLIN) ++n;
    return n;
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
        auto console = openOnTheTerminal(ch);
        if (!console) return;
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
        auto console = openOnTheTerminal(ch);
        if (!console) return;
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
        auto console = openOnTheTerminal(ch);
        if (!console) return;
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

// Output polls without ever waiting; a key typed meanwhile (the sysop's Ctrl-K)
// still comes through.
TEST(TtyConsole, KeysArriveWhilePollsComeWithoutAWait) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        auto console = openOnTheTerminal(ch);
        if (!console) return;
        console->present(platform::screen());
        platform::KeyboardBuffer keys;
        console->pollInput(keys);  // nothing yet
        ch.report("ready");
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (!keys.available() && std::chrono::steady_clock::now() < deadline) console->pollInput(keys);
        ch.report(keys.available() ? pairText(keys.pop()) : "no key");
        ch.await();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");
    child.type("\x0b");
    EXPECT_EQ(child.nextReport(), "0B/25 ");
    child.goAhead();
}

TEST(TtyConsole, AloneEscIsTheEscKeyAndTheShellGetsTheTerminalMeanwhile) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        auto console = openOnTheTerminal(ch);
        if (!console) return;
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

// The shell's standard handles are the sysop's terminal, not the door's own (which
// may be the caller's line): with the door's stdout gone to /dev/null, what the
// shell writes still reaches the terminal, below the notice left for it.
TEST(TtyConsole, TheShellRunsOnTheTerminalBelowTheNotice) {
    char script[] = "/tmp/quorla-shell-XXXXXX";
    const int fd = ::mkstemp(script);
    ASSERT_GE(fd, 0);
    const std::string body = "#!/bin/sh\necho SHELL-RAN-HERE\n";
    ASSERT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::fchmod(fd, 0700);
    ::close(fd);
    const std::string program = script;
    PtyChild child(80, 25, [&program](const ChildChannel& ch) {
        auto console = openOnTheTerminal(ch);
        if (!console) return;
        platform::setConsoleBackend(std::move(console));
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const platform::ShellRun run = platform::runCommandInterpreter(program, "Type EXIT to return to TEST.");
        ch.report(run.started ? "ran" : "not started");
        platform::setConsoleBackend(nullptr);
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.nextReport(), "ran");
    const std::string out = child.newOutput();
    const std::size_t notice = out.find("Type EXIT to return to TEST.");
    const std::size_t shell = out.find("SHELL-RAN-HERE");
    EXPECT_NE(notice, std::string::npos) << out;
    EXPECT_NE(shell, std::string::npos) << out;
    EXPECT_LT(notice, shell);
    ::unlink(script);
}

// A line said on standard error while the screen is drawn over the same terminal is
// painted over, and gone with the screen ncurses gives back: it is said again once
// the terminal is the shell's. Standard error elsewhere (a BBS's log) keeps it once.
TEST(TtyConsole, LinesSaidOnStandardErrorUnderTheScreenAreSaidAgainAfterIt) {
    static constexpr std::string_view LINE = "USERS record 1 not written back: DOS error [access denied] on /n/USERS\n";
    char logName[] = "/tmp/quorla-stderr-XXXXXX";
    const int log = ::mkstemp(logName);
    ASSERT_GE(log, 0);
    for (bool stderrOnTheTerminal : {true, false}) {
        SCOPED_TRACE(stderrOnTheTerminal ? "standard error on the terminal" : "standard error in a log");
        ASSERT_EQ(::ftruncate(log, 0), 0);
        PtyChild child(80, 25, [&](const ChildChannel& ch) {
            ::dup2(stderrOnTheTerminal ? STDOUT_FILENO : log, STDERR_FILENO);
            auto console = openOnTheTerminal(ch);
            if (!console) return;
            platform::setConsoleBackend(std::move(console));
            writeText(0, 0, "the sysop's screen", 0x07);
            platform::presentScreen();
            platform::dosWriteHandle(platform::DOS_STDERR, platform::bytesOf(LINE));
            ch.report("said");
            ch.await();
            platform::setConsoleBackend(nullptr);  // the terminal given back
            ch.report("given back");
        });
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.nextReport(), "said");
        const std::string underTheScreen = child.newOutput();
        child.goAhead();
        ASSERT_EQ(child.nextReport(), "given back");
        const std::string afterIt = child.newOutput();
        const std::string rmcup = "\x1b[?1049l";  // xterm's end of the screen ncurses drew on
        const std::size_t end = afterIt.rfind(rmcup);
        ASSERT_NE(end, std::string::npos) << afterIt;
        const std::string lineOnTheTerminal = "USERS record 1 not written back: DOS error [access denied] on /n/USERS\r\n";
        std::string logged(256, '\0');
        logged.resize(static_cast<std::size_t>(std::max<ssize_t>(::pread(log, logged.data(), logged.size(), 0), 0)));
        if (stderrOnTheTerminal) {
            // Said at once too, into the screen (the terminal in raw mode: no CR added).
            EXPECT_TRUE(contains(underTheScreen, std::string(LINE))) << underTheScreen;
            EXPECT_TRUE(contains(afterIt.substr(end), lineOnTheTerminal)) << afterIt;
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_FALSE(contains(underTheScreen + afterIt, "not written back"));
            EXPECT_EQ(logged, LINE);  // once: nothing painted it over
        }
    }
    ::close(log);
    ::unlink(logName);
}

// A terminal that goes away mid-call is let go: the door goes on without it, its
// drawing and key polls do nothing, and no shell is offered a terminal.
TEST(TtyConsole, ATerminalThatGoesAwayIsLetGo) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        ::signal(SIGHUP, SIG_IGN);  // the console alone is under test here
        auto opened = openOnTheTerminal(ch);
        if (!opened) return;
        platform::TtyConsole& console = *opened;
        platform::setConsoleBackend(std::move(opened));
        ch.report("ready");
        ch.await();
        for (int i = 0; i < 20 && !console.terminalLost(); ++i) platform::releaseTimeSlice(50);
        writeText(0, 0, "after the terminal went", 0x07);
        for (int i = 0; i < 5; ++i) platform::releaseTimeSlice(10);  // draws and polls keys
        platform::KeyboardBuffer keys;
        console.pollInput(keys);
        ch.report(std::string(console.terminalLost() ? "lost" : "still there") + (keys.available() ? " keys" : "") +
                  (platform::shellTerminalAvailable() ? " shell" : ""));
        platform::setConsoleBackend(nullptr);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");
    child.hangUp();
    child.goAhead();
    EXPECT_EQ(child.nextReport(), "lost");
}

// What the door draws just before it sleeps is on the terminal while it sleeps, not
// only once the wait ends.
TEST(TtyConsole, WhatWasDrawnBeforeTheWaitShowsDuringIt) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        auto opened = openOnTheTerminal(ch);
        if (!opened) return;
        platform::setConsoleBackend(std::move(opened));
        platform::releaseTimeSlice(0);
        ch.report("ready");
        ch.await();
        writeText(5, 0, "drawn before the wait", 0x07);
        platform::releaseTimeSlice(3000);
        ch.report("woke");
        ch.await();
        platform::setConsoleBackend(nullptr);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");
    child.newOutput();
    child.goAhead();
    // Well within the terminal's own look once a second.
    child.collectFor(400ms);
    EXPECT_TRUE(contains(child.newOutput(), "drawn before the wait"));
    EXPECT_EQ(child.nextReport(), "woke");
    child.goAhead();
}

// A paste: letters, digits and F-keys, sent at once while the door is busy.
TEST(TtyConsole, KeysFasterThanTheDoorTakesThemArriveCompleteAndInOrder) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        auto console = openOnTheTerminal(ch);
        if (!console) return;
        console->present(platform::screen());
        ch.report("ready");
        ch.await();  // the burst is in the terminal by now
        std::string taken;
        for (platform::KeyEvent k : takeKeysOneByOne(*console, 200)) taken += pairText(k);
        ch.report(taken);
        ch.await();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");

    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string burst, want;
    for (int i = 0; i < 200; ++i) {
        if (i % 25 == 24) {
            burst += "\x1bOP";  // F1
            want += "00/3B ";
            continue;
        }
        const char c = letters[static_cast<std::size_t>(i) % letters.size()];
        burst += c;
        want += pairText(*platform::decodeByte(static_cast<std::uint8_t>(c)));
    }
    child.type(burst);
    child.goAhead();
    EXPECT_EQ(child.nextReport(), want);
    child.goAhead();
}

// A paste far beyond what is held: the terminal keeps the rest until there is room.
TEST(TtyConsole, BeyondItsBoundTheHoldStopsReadingAndLosesNothing) {
    constexpr std::size_t PASTE = platform::TtyConsole::MAX_HELD_KEYS + 1000;
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        auto console = openOnTheTerminal(ch);
        if (!console) return;
        console->present(platform::screen());
        ch.report("ready");
        ch.await();
        // The door takes nothing: the console reads until the buffer and the hold are full.
        platform::KeyboardBuffer& keys = platform::keyboard();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (console->heldKeys() < platform::TtyConsole::MAX_HELD_KEYS &&
               std::chrono::steady_clock::now() < deadline) {
            console->pollInput(keys);
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        for (int i = 0; i < 10; ++i) console->pollInput(keys);
        platform::releaseTimeSlice(0);
        const int watchedWhileHolding = watchedForInput();
        ch.report(std::to_string(keys.size()) + " in the buffer, " + std::to_string(console->heldKeys()) + " held");

        std::string taken;
        for (platform::KeyEvent k : takeKeysOneByOne(*console, PASTE)) taken += static_cast<char>(k.ch);
        platform::releaseTimeSlice(0);
        ch.report(watchedForInput() == watchedWhileHolding + 1 ? "input watched again once handed over"
                                                               : "input watched as before");
        ch.report(taken);
        ch.await();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.nextReport(), "ready");

    std::string paste;
    for (std::size_t i = 0; i < PASTE; ++i) paste += static_cast<char>('a' + i % 26);
    child.type(paste);
    child.goAhead();
    EXPECT_EQ(child.nextReport(), "64 in the buffer, " + std::to_string(platform::TtyConsole::MAX_HELD_KEYS) + " held");
    EXPECT_EQ(child.nextReport(), "input watched again once handed over");
    EXPECT_EQ(child.nextReport(), paste);
    child.goAhead();
}

// Each family's terminfo entry leaves some of the sysop's macro keys out, or
// numbers them its own way; Shift-F1..F10 reach the buffer as 54h..5Dh anyway.
TEST(TtyConsole, ShiftedFunctionKeysArriveAsTheMacroKeysWhateverTermSays) {
    struct Case {
        const char* term;
        const char* keys;
        const char* want;
    };
    const Case cases[] = {
        {"screen",  // tmux: xterm's modified keys, which the screen entry lacks
         "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S\x1b[15;2~\x1b[17;2~\x1b[18;2~\x1b[19;2~\x1b[20;2~\x1b[21;2~",
         "00/54 00/55 00/56 00/57 00/58 00/59 00/5A 00/5B 00/5C 00/5D "},
        {"rxvt",  // listed, as F11..F20
         "\x1b[23~\x1b[24~\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
         "00/54 00/55 00/56 00/57 00/58 00/59 00/5A 00/5B 00/5C 00/5D "},
        {"linux",  // listed, as F13..F20: the console has no Shift-F9 or Shift-F10
         "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
         "00/54 00/55 00/56 00/57 00/58 00/59 00/5A 00/5B "},
    };
    for (const Case& c : cases) {
        const std::size_t count = std::string_view(c.want).size() / std::string_view("00/54 ").size();
        PtyChild child(
            80, 25,
            [count](const ChildChannel& ch) {
                auto console = openOnTheTerminal(ch);
                if (!console) return;
                console->present(platform::screen());
                ch.report("ready");
                ch.report(collectKeys(*console, count));
                ch.await();
            },
            c.term);
        ASSERT_TRUE(child.started()) << c.term;
        ASSERT_EQ(child.nextReport(), "ready") << c.term;
        child.type(c.keys);
        EXPECT_EQ(child.nextReport(), c.want) << c.term;
        child.goAhead();
    }
}

// A pseudo-terminal held by the test: its master and its slave, opened by path.
struct HeldPty {
    int master = -1;
    int slave = -1;
    std::string path;
    HeldPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = ::ptsname(master);
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~HeldPty() {
        for (int fd : {master, slave})
            if (fd >= 0) ::close(fd);
    }
};

// Refused before the terminal is touched: no ncurses in this process.
TEST(TtyConsole, ANamedTerminalThatCarriesTheCallerIsRefusedWhicheverEndTheWireHolds) {
    HeldPty caller, other;
    ASSERT_GE(caller.slave, 0);
    ASSERT_GE(other.slave, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct Case {
        const char* what;
        std::vector<int> callerDescriptors;
    };
    const Case cases[] = {
        {"the wire on the slave", {caller.slave}},
        {"the wire on the master, the caller's program on the slave", {caller.master}},
        {"the wire's output only, beside other lines", {pipeFds[0], other.slave, pipeFds[1], caller.slave}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto refusal = platform::TtyConsole::Refusal::None;
        auto console = platform::TtyConsole::openSysopTerminal(caller.path, false, c.callerDescriptors, error, refusal);
        EXPECT_FALSE(console) << c.what;
        EXPECT_EQ(refusal, platform::TtyConsole::Refusal::CarriesCaller) << c.what;
        EXPECT_EQ(error, caller.path) << c.what;
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// The controlling terminal is reached through /dev/tty, whose own device number is
// no terminal's; the refusal still finds it and names the terminal itself.
TEST(TtyConsole, TheProcesssTerminalThatCarriesTheCallerIsRefusedAndUntouched) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        const char* own = ::ttyname(STDIN_FILENO);
        ch.report(own ? own : "<no name>");
        const auto attempt = [&ch](bool avoidStdio, const std::vector<int>& callers) {
            std::string error;
            auto refusal = platform::TtyConsole::Refusal::None;
            auto console = platform::TtyConsole::openSysopTerminal("", avoidStdio, callers, error, refusal);
            if (console) console->present(platform::screen());
            ch.report(console ? "opened"
                              : (refusal == platform::TtyConsole::Refusal::CarriesCaller ? "refused " : "failed ") + error);
        };
        attempt(true, {STDIN_FILENO});  // through /dev/tty
        attempt(false, {::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)});  // on stdio, the caller on a descriptor of its own
        ch.await();
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        attempt(false, {pipeFds[0], pipeFds[1]});
    });
    ASSERT_TRUE(child.started());
    const std::string terminal = child.nextReport();
    ASSERT_TRUE(terminal.starts_with("/dev/pts/")) << terminal;
    EXPECT_EQ(child.nextReport(), "refused " + terminal) << "through /dev/tty";
    EXPECT_EQ(child.nextReport(), "refused " + terminal) << "on stdio, the caller on another descriptor";
    EXPECT_EQ(child.newOutput(), "") << "nothing drawn while refused";
    child.goAhead();
    EXPECT_EQ(child.nextReport(), "opened") << "the caller elsewhere";
    EXPECT_TRUE(contains(child.newOutput(), "\x1b[?1049h")) << "drawn once it may be";
}

// stdin and stdout on two terminals: either one that carries the caller refuses
// the sysop's screen, the output as much as the input, and the refusal names it.
TEST(TtyConsole, StdioWhoseOutputOrInputAloneIsTheCallersTerminalIsRefused) {
    PtyChild child(80, 25, [](const ChildChannel& ch) {
        HeldPty caller;
        const int ownOutput = ::dup(STDOUT_FILENO);
        const int ownInput = ::dup(STDIN_FILENO);
        if (caller.slave < 0 || ownOutput < 0 || ownInput < 0) {
            ch.report("<no pty>");
            return;
        }
        ch.report(caller.path);
        const auto attempt = [&ch, &caller] {
            std::string error;
            auto refusal = platform::TtyConsole::Refusal::None;
            auto console = platform::TtyConsole::openSysopTerminal("", false, {caller.master}, error, refusal);
            ch.report(console ? "opened"
                              : (refusal == platform::TtyConsole::Refusal::CarriesCaller ? "refused " : "failed ") + error);
        };
        ::dup2(caller.slave, STDOUT_FILENO);
        attempt();
        ::dup2(ownOutput, STDOUT_FILENO);
        ::dup2(caller.slave, STDIN_FILENO);
        attempt();
        ::dup2(ownInput, STDIN_FILENO);
    });
    ASSERT_TRUE(child.started());
    const std::string callerTerminal = child.nextReport();
    ASSERT_TRUE(callerTerminal.starts_with("/dev/pts/")) << callerTerminal;
    EXPECT_EQ(child.nextReport(), "refused " + callerTerminal) << "the output on the caller's terminal";
    EXPECT_EQ(child.nextReport(), "refused " + callerTerminal) << "the input on the caller's terminal";
    EXPECT_EQ(child.newOutput(), "") << "nothing drawn while refused";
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
