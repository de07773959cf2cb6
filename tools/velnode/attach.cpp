#include "velnode/attach.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "platform/host/console/attach_protocol.h"
#include "platform/host/console/attach_server.h"
#include "platform/host/console/console.h"
#include "platform/host/clock.h"
#include "platform/host/console/tty_console.h"
#include "platform/host/idle.h"
#include "platform/host/signals.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/scan_codes.h"
#include "platform/machine/screen.h"
#include "velnode/shell_relay.h"

namespace {

namespace attach = platform::attach;

// How long the door has to greet a sysop before he is told it did not.
constexpr int HELLO_WAIT_MS = 5000;
// How long a door whose queue of waiting sysops is full is tried again.
constexpr int BUSY_WAIT_MS = 2000;
constexpr int RETRY_STEP_MS = 100;
// How long after the sysop's F5 the door may ask for his terminal.
constexpr std::int64_t LEND_WINDOW_MICROS = 10'000'000;
constexpr std::uint8_t F5_SCAN = platform::scan::functionKey(platform::scan::F1, 5);
constexpr const char* BUSY = "the door is busy (in the sysop's shell, or stopped); try again when it is back";
// Keys waiting for a door that does not read them; more are dropped.
constexpr std::size_t MAX_QUEUED_KEYS_BYTES = 4096;
constexpr std::size_t READ_CHUNK = 16 * 1024;
constexpr int SHELL_SIGNALS[] = {SIGINT, SIGQUIT, SIGTSTP};

int fail(const std::string& path, const std::string& why) {
    std::cerr << "velnode: attach: " << path << ": " << why << "\n";
    return EXIT_NO_DOOR;
}

// The door's side of the socket: its messages applied to the screen model here,
// the keys typed here sent to it.
class DoorLink : public platform::PollSource {
public:
    explicit DoorLink(int fd) : fd_(fd) {}

    bool ended() const { return ended_; }
    bool greeted() const { return greeted_; }
    bool badGreeting() const { return badGreeting_; }

    void send(std::string_view bytes) {
        if (ended_ || out_.size() + bytes.size() > MAX_QUEUED_KEYS_BYTES) return;
        out_ += bytes;
        flush();
    }

    void sendKey(platform::KeyEvent key) {
        std::string bytes;
        attach::appendKey(bytes, key);
        send(bytes);
        if (key.ch == platform::EXTENDED_KEY && key.scan == F5_SCAN) f5At_ = platform::clock().nowMicros();
    }

    void flush() {
        while (!ended_ && !out_.empty()) {
            const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out_.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ended_ = true;
                return;
            }
        }
    }

    // Reads what is there; false when the door has gone.
    void readAvailable() {
        std::array<char, READ_CHUNK> data;
        for (;;) {
            const ssize_t n = ::recv(fd_, data.data(), data.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                ended_ = true;
                return;
            }
            for (ssize_t i = 0; i < n && !ended_; ++i) take(static_cast<std::uint8_t>(data[i]));
        }
    }

    void prepareWait(Watches& watches) override {
        if (ended_) return;
        watches[0] = {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT))};
    }
    void waitEnded(const Watches& watches) override {
        if (watches[0].revents & POLLOUT) flush();
        if (watches[0].revents & (POLLIN | POLLHUP | POLLERR)) readAvailable();
    }

private:
    void take(std::uint8_t byte) {
        const auto result = parser_.feed(byte);
        if (result == attach::Parser::Result::Invalid) {
            ended_ = true;
            return;
        }
        if (result != attach::Parser::Result::Complete) return;
        const attach::Message& m = parser_.message();
        if (!greeted_) {
            // The door speaks this protocol on this screen, or it is not a door.
            greeted_ = m.type == attach::MSG_HELLO && m.payload[0] == attach::PROTOCOL_VERSION &&
                       m.payload[1] == platform::SCREEN_ROWS && m.payload[2] == platform::SCREEN_COLUMNS;
            if (!greeted_) badGreeting_ = ended_ = true;
            return;
        }
        if (attach::applyToScreen(m, platform::screen())) return;
        switch (m.type) {
        case attach::MSG_BELL:
            platform::consoleBackend().bell();
            break;
        case attach::MSG_LEND_TERMINAL:
            lendTerminal();
            break;
        case attach::MSG_TERMINAL_BACK:
            takeTerminalBack();
            break;
        default:
            break;
        }
    }

    // The door's shell runs on a pseudo-terminal carried to this one, lent only in
    // answer to this sysop's own F5: a door that asks out of the blue gets nothing.
    // The keys typed meanwhile are the shell's, and the signals they raise are not ours.
    void lendTerminal() {
        platform::ConsoleBackend& console = platform::consoleBackend();
        const platform::ConsoleBackend::Handles terminal = console.terminalHandles();
        const bool askedFor = f5At_ >= 0 && platform::clock().nowMicros() - f5At_ <= LEND_WINDOW_MICROS;
        f5At_ = -1;
        std::string bytes;
        std::string why;
        if (!askedFor || relay_.running() || terminal.input < 0 || terminal.output < 0) {
            attach::appendMessage(bytes, attach::MSG_NO_TERMINAL);
            send(bytes);
            return;
        }
        console.suspend();
        if (!relay_.start(terminal.input, terminal.output, why)) {
            console.resume();
            attach::appendMessage(bytes, attach::MSG_NO_TERMINAL);
            send(bytes);
            return;
        }
        for (std::size_t i = 0; i < std::size(SHELL_SIGNALS); ++i)
            ::sigaction(SHELL_SIGNALS[i], nullptr, &saved_[i]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int s : SHELL_SIGNALS) ::sigaction(s, &ignore, nullptr);

        flush();  // the descriptors go with the first byte: nothing may stand before them
        if (!attach::sendTerminal(fd_, relay_.shellEnd(), relay_.shellEnd())) ended_ = true;
        relay_.closeShellEnd();
    }

    void takeTerminalBack() {
        if (!relay_.running()) return;
        relay_.finish();
        for (std::size_t i = 0; i < std::size(SHELL_SIGNALS); ++i) ::sigaction(SHELL_SIGNALS[i], &saved_[i], nullptr);
        platform::consoleBackend().resume();
    }

public:
    // The door went while its shell had the terminal: ours again.
    void endLending() { takeTerminalBack(); }

private:
    int fd_;
    attach::Parser parser_{attach::Direction::FromDoor};
    std::string out_;
    bool ended_ = false, greeted_ = false, badGreeting_ = false;
    std::int64_t f5At_ = -1;  // when the sysop last pressed F5; -1: no lend asked for
    ShellRelay relay_;
    struct sigaction saved_[std::size(SHELL_SIGNALS)] {};
};

// Connects without waiting for good: a door whose queue is full is tried again for a
// while, then called busy. -1 with the reason in `why`.
int connectTo(const std::string& path, std::string& why) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        why = "the path is too long for a socket";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int waited = 0;; waited += RETRY_STEP_MS) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN || waited >= BUSY_WAIT_MS) {
            why = error == EAGAIN ? BUSY : "no door there (" + std::string(std::strerror(error)) + ")";
            return -1;
        }
        ::poll(nullptr, 0, RETRY_STEP_MS);
    }
}

// Waits (bounded) for the door's first message, before the terminal is taken over.
bool awaitGreeting(DoorLink& link, int fd) {
    for (int waited = 0; !link.greeted() && !link.ended() && waited < HELLO_WAIT_MS;) {
        constexpr int STEP_MS = 100;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, STEP_MS) == 0) waited += STEP_MS;
        link.readAvailable();
    }
    return link.greeted();
}

}  // namespace

std::string checkConsoleSocket(const std::string& path, unsigned uid) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "no door there (" + std::string(std::strerror(errno)) + ")";
    if (S_ISLNK(st.st_mode)) return "is a symbolic link; velnode attach follows none to a console";
    if (!S_ISSOCK(st.st_mode)) return "is not a door's console socket";
    if (st.st_uid != uid)
        return "the door there belongs to another user (uid " + std::to_string(st.st_uid) +
               "); only the user it runs as may attach";
    return {};
}

std::string consoleSocketFor(const std::string& target, unsigned uid) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return target;
    const std::string usual = platform::inFolder(target, platform::CONSOLE_SOCKET_NAME);
    // Where another user holds the usual name, this user's door offers its own beside it.
    const std::string own = platform::inFolder(target, platform::userConsoleSocketName(uid));
    if (!checkConsoleSocket(usual, uid).empty() && checkConsoleSocket(own, uid).empty()) return own;
    return usual;
}

int attachToDoor(const std::string& target) {
    const unsigned uid = ::geteuid();
    const std::string path = consoleSocketFor(target, uid);
    if (const std::string why = checkConsoleSocket(path, uid); !why.empty()) return fail(path, why);
    std::string why;
    const int fd = connectTo(path, why);
    if (fd < 0) return fail(path, why);
    // The name was ours a moment ago; the door at the other end must be ours too
    // before it sees a key, let alone a terminal.
    if (!platform::peerHasUser(fd, uid)) {
        ::close(fd);
        return fail(path, "the door there belongs to another user; only the user it runs as may attach");
    }
    DoorLink link(fd);
    if (!awaitGreeting(link, fd)) {
        ::close(fd);
        if (link.badGreeting()) return fail(path, "not a door's console");
        return fail(path, link.ended() ? "the door did not let this user in (too many sysops attached)" : BUSY);
    }
    std::string error;
    auto tty = platform::TtyConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
    if (!tty) {
        ::close(fd);
        return fail(path, "this terminal cannot be used (" + error + ")");
    }
    platform::setConsoleBackend(std::move(tty));
    platform::installEndSignals();
    platform::addPollSource(link);
    bool detached = false;
    while (!link.ended() && platform::receivedEndSignal() == platform::EndSignal::None) {
        platform::releaseTimeSlice();
        platform::KeyboardBuffer& keys = platform::keyboard();
        while (keys.available() && !detached) {
            const platform::KeyEvent key = keys.pop();
            if (key.ch == DETACH_CHARACTER) {
                std::string bytes;
                attach::appendMessage(bytes, attach::MSG_DETACH);
                link.send(bytes);
                detached = true;
            } else {
                link.sendKey(key);
            }
        }
        if (detached) break;
    }
    link.endLending();
    platform::removePollSource(link);
    ::close(fd);
    platform::setConsoleBackend(nullptr);  // the terminal as it was
    std::cerr << "velnode: " << (detached ? "detached from " : "the door closed its console: ") << path << "\n";
    return 0;
}
