#include "platform/host/console/attach_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/host/console/attach_protocol.h"
#include "platform/host/host.h"
#include "platform/host/idle.h"
#include "platform/host/standard_error.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/scan_codes.h"
#include "platform/machine/screen.h"

namespace platform {

namespace {

constexpr std::string_view ATTACH_VARIABLE = "VELATTACH=";
constexpr std::string_view ATTACH_OFF = "off";
constexpr std::string_view FOREIGN_SOCKET = "a socket of another user";

// What waits for a sysop who does not read: past it he is dropped. A screen of
// changes is some 4 KiB, so this holds a good many of them.
constexpr std::size_t MAX_QUEUED_BYTES = 64 * 1024;
// The kernel's own buffer per sysop, kept small so that the bound above is the one
// that counts.
constexpr int SOCKET_BUFFER_BYTES = 16 * 1024;
constexpr std::size_t MAX_SYSOPS = 8;
// Sysops who connect while the door cannot let them in (in the sysop's shell, or
// stopped) wait here; past it a connect fails at once, and velnode says the door is
// busy rather than hanging in connect().
constexpr int LISTEN_BACKLOG = 64;
// Bytes read from one sysop per wait: keys, so a flood cannot hold the door up.
constexpr std::size_t READ_BUDGET = 4096;
// How long the shell waits for an attached sysop to lend his terminal.
constexpr int TERMINAL_WAIT_MS = 5000;
constexpr std::size_t KEY_MESSAGE_BYTES = 4;
constexpr std::uint8_t F5_SCAN = scan::functionKey(scan::F1, 5);

void closeAll(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

class Peer : public PollSource {
public:
    explicit Peer(int fd) : fd_(fd) {}
    // However it went, a peer that is gone is no longer waited on.
    ~Peer() override {
        drop();
        removePollSource(*this);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool alive() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void drop() {
        if (fd_ < 0) return;
        removePollSource(*this);
        closeAll(received_);
        closeAll(lent_);
        ::close(fd_);
        fd_ = -1;
    }

    // Queued to go; a sysop who lets too much wait is dropped.
    void queue(const std::string& bytes) {
        if (!alive() || bytes.empty()) return;
        if (out_.size() + bytes.size() > MAX_QUEUED_BYTES) {
            drop();
            return;
        }
        out_ += bytes;
    }

    void sendChanges(const ScreenModel& screen) {
        if (!alive()) return;
        std::string bytes;
        attach::appendChanges(bytes, shown_, screen);
        queue(bytes);
        flush();
    }

    void flush() {
        while (alive() && !out_.empty()) {
            const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out_.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            drop();
        }
    }

    // Reads what the sysop sent, at most `budget` bytes; keys go to the keyboard.
    void readInput(std::size_t budget) {
        std::array<char, READ_BUDGET> data;
        budget = std::min(budget, data.size());
        while (alive() && budget > 0) {
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * attach::TERMINAL_DESCRIPTORS)];
            iovec io{data.data(), budget};
            msghdr msg{};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            takeDescriptors(msg);
            if (n <= 0 || (msg.msg_flags & MSG_CTRUNC)) {
                drop();
                return;
            }
            budget -= static_cast<std::size_t>(n);
            for (ssize_t i = 0; i < n && alive(); ++i) take(static_cast<std::uint8_t>(data[i]));
            if (!asked_) closeAll(received_);  // descriptors nobody asked for
        }
    }

    // The shell's request: the terminal's descriptors once they come.
    void askForTerminal() {
        asked_ = true;
        answered_ = false;
        std::string bytes;
        attach::appendMessage(bytes, attach::MSG_LEND_TERMINAL);
        queue(bytes);
        flush();
    }
    bool answered() const { return answered_ || !alive(); }
    const std::vector<int>& lent() const { return lent_; }
    void giveBack() {
        closeAll(lent_);
        asked_ = false;
        std::string bytes;
        attach::appendMessage(bytes, attach::MSG_TERMINAL_BACK);
        queue(bytes);
        flush();
    }

    bool wantsShell() const { return lastKeyWasF5_; }
    void shellDone() { lastKeyWasF5_ = false; }
    bool outputWaiting() const { return !out_.empty(); }

    void prepareWait(Watches& watches) override {
        if (!alive()) return;
        short events = out_.empty() ? 0 : POLLOUT;
        // A full keyboard buffer leaves the keys in the socket until the door takes some.
        if (keyboard().size() < KeyboardBuffer::CAPACITY) events |= POLLIN;
        watches[0] = {fd_, events};
    }

    void waitEnded(const Watches& watches) override {
        const short revents = watches[0].revents;
        if (!alive() || !revents) return;
        if (revents & POLLOUT) flush();
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!(watches[0].events & POLLIN)) {
                drop();  // gone while its keys waited
                return;
            }
            readInput((KeyboardBuffer::CAPACITY - keyboard().size()) * KEY_MESSAGE_BYTES);
        }
    }

private:
    void takeDescriptors(msghdr& msg) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                // More than a terminal's worth is nothing the door asked for.
                if (received_.size() < attach::TERMINAL_DESCRIPTORS) received_.push_back(fd);
                else ::close(fd);
            }
        }
    }

    void take(std::uint8_t byte) {
        const attach::Parser::Result result = parser_.feed(byte);
        if (result == attach::Parser::Result::Invalid) {
            drop();
            return;
        }
        if (result != attach::Parser::Result::Complete) return;
        const attach::Message& m = parser_.message();
        switch (m.type) {
        case attach::MSG_KEY:
            keyboard().push(m.payload[0], m.payload[1]);
            lastKeyWasF5_ = m.payload[0] == EXTENDED_KEY && m.payload[1] == F5_SCAN;
            break;
        case attach::MSG_DETACH:
            drop();
            break;
        case attach::MSG_TERMINAL:
            // Only a terminal, and only when the shell asked: the shell's handles.
            if (asked_ && !answered_ && received_.size() == attach::TERMINAL_DESCRIPTORS &&
                ::isatty(received_[0]) && ::isatty(received_[1]))
                lent_.swap(received_);
            closeAll(received_);
            if (asked_) answered_ = true;
            break;
        case attach::MSG_NO_TERMINAL:
            if (asked_) answered_ = true;
            break;
        default:
            break;
        }
    }

    int fd_;
    attach::Parser parser_{attach::Direction::FromSysop};
    std::string out_;
    attach::ScreenImage shown_;
    std::vector<int> received_;  // descriptors that came with the bytes
    std::vector<int> lent_;      // the terminal, while the shell has it
    bool asked_ = false, answered_ = false;
    bool lastKeyWasF5_ = false;

};


// The listening socket and the sysops on it.
class Server : public PollSource {
public:
    ~Server() override { stop(); }

    // Listens on `path` for sysops of user `owner`; what it had to clear away to
    // do so is said in `notice`.
    bool start(const std::string& path, unsigned owner, std::string& error, std::string& notice);
    void stop();
    bool listening() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::size_t sysops() {
        reap();
        return peers_.size();
    }
    bool holds(const Peer* peer) const {
        return std::any_of(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == peer; });
    }
    Peer* shellPeer() {
        for (auto& p : peers_)
            if (p->alive() && p->wantsShell()) return p.get();
        return nullptr;
    }

    // Before the sysops' own watches are asked for, so what changed leaves before
    // the door sleeps.
    void prepareWait(Watches& watches) override {
        reap();
        sendChanges();
        watches[0] = {fd_, POLLIN};
    }
    void waitEnded(const Watches& watches) override {
        if (watches[0].revents & POLLIN) accept();
    }

private:
    // Once per wait, and only when the screen moved: what each sysop lacks.
    void sendChanges() {
        if (peers_.empty()) return;
        const ScreenModel& s = screen();
        const bool bell = s.bellCount() != bells_;
        if (s.generation() == generation_ && !bell) return;
        generation_ = s.generation();
        bells_ = s.bellCount();
        std::string ring;
        if (bell) attach::appendMessage(ring, attach::MSG_BELL);
        for (auto& p : peers_) {
            p->queue(ring);
            p->sendChanges(s);
        }
    }

    void accept();
    void reap() {
        if (peers_.empty()) return;  // as at every wait of a door no sysop watches
        std::erase_if(peers_, [](const std::unique_ptr<Peer>& p) { return !p->alive(); });
    }

    int fd_ = -1;
    std::string path_;
    unsigned owner_ = 0;  // the only user let in
    ino_t inode_ = 0;     // the socket this door made, so that only it is removed
    dev_t device_ = 0;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::uint64_t generation_ = 0;
    int bells_ = 0;
};

// Made when a console is first offered, never destroyed: the end-of-process guard
// uses it. A door that offers none (headless tests, a held node) never makes it.
Server* instance = nullptr;

Server& server() {
    if (!instance) instance = new Server;
    return *instance;
}

void withdrawAtEnd() { server().stop(); }

bool fillAddress(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "the path is " + std::string(path.empty() ? "empty" : "too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class Probe : std::uint8_t { Nobody, Door, Busy };

// Who answers on the socket at `address`, without waiting: a door whose queue of
// waiting sysops is full (in the sysop's shell, stopped) is busy, not gone.
Probe probe(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Probe::Nobody;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    if (rc == 0) return Probe::Door;
    return error == EAGAIN || error == EWOULDBLOCK ? Probe::Busy : Probe::Nobody;
}

int bindListening(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Made 0600 from the start: no moment in which another user could connect.
    const mode_t before = ::umask(S_IRWXG | S_IRWXO | S_IXUSR);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int saved = errno;
    ::umask(before);
    if (bound != 0) {
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// What stands at `path` when the name is taken: the reason it must stay, or empty
// once it is gone. A socket of another user is not a door of ours, whether or not
// something answers on it: it is removed where the folder lets us, and said.
std::string clearTakenName(const std::string& path, const sockaddr_un& address, unsigned owner, std::string& notice) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "something that is not a socket is there";
    if (st.st_uid != owner) {
        if (::unlink(path.c_str()) != 0)
            return std::string(FOREIGN_SOCKET) + " (uid " + std::to_string(st.st_uid) + ") is there and cannot be removed (" +
                   std::strerror(errno) + ")";
        notice = std::string(FOREIGN_SOCKET) + " (uid " + std::to_string(st.st_uid) + ") was there; replaced";
        return {};
    }
    switch (probe(address)) {
    case Probe::Door: return "another door answers on it";
    case Probe::Busy: return "another door answers on it (busy)";
    case Probe::Nobody: break;
    }
    ::unlink(path.c_str());  // left by a door that died
    return {};
}

bool Server::start(const std::string& path, unsigned owner, std::string& error, std::string& notice) {
    stop();
    sockaddr_un address;
    if (!fillAddress(path, address, error)) return false;
    int fd = bindListening(address);
    if (fd < 0 && errno == EADDRINUSE) {
        error = clearTakenName(path, address, owner, notice);
        if (!error.empty()) return false;
        fd = bindListening(address);
    }
    if (fd < 0 || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, LISTEN_BACKLOG) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
        return false;
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    inode_ = st.st_ino;
    device_ = st.st_dev;
    fd_ = fd;
    path_ = path;
    owner_ = owner;
    generation_ = 0;
    atProcessEnd(withdrawAtEnd);
    addPollSource(*this);
    return true;
}

void Server::stop() {
    peers_.clear();
    if (fd_ < 0) return;
    removePollSource(*this);
    ::close(fd_);
    fd_ = -1;
    // A door started after this one may have taken the name over.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && st.st_dev == device_) ::unlink(path_.c_str());
    path_.clear();
}

void Server::accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        reap();
        if (!peerHasUser(fd, owner_) || peers_.size() >= MAX_SYSOPS) {
            ::close(fd);
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SOCKET_BUFFER_BYTES, sizeof SOCKET_BUFFER_BYTES);
        auto peer = std::make_unique<Peer>(fd);
        std::string hello;
        attach::appendHello(hello);
        peer->queue(hello);
        peer->sendChanges(screen());  // the whole screen: nothing shown yet
        if (!peer->alive()) continue;  // gone before it was greeted
        addPollSource(*peer);
        peers_.push_back(std::move(peer));
    }
}

const std::string noPath;

}  // namespace

AttachChoice chooseAttach(const std::vector<std::string>& environment, const std::string& systemDirectory) {
    AttachChoice choice;
    for (const std::string& entry : environment) {
        if (!std::string_view(entry).starts_with(ATTACH_VARIABLE)) continue;
        const std::string_view value = std::string_view(entry).substr(ATTACH_VARIABLE.size());
        if (value == ATTACH_OFF) {
            choice.off = true;
            return choice;
        }
        if (!value.empty()) {
            choice.path = std::string(value);
            return choice;
        }
        break;
    }
    choice.byDefault = true;
    choice.path = inFolder(systemDirectory, CONSOLE_SOCKET_NAME);
    return choice;
}

std::string userConsoleSocketName(unsigned uid) { return "console-" + std::to_string(uid) + ".sock"; }

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + (folder.ends_with('/') ? "" : "/") + name;
}

bool offerConsole(const std::string& path, std::string& error) { return offerConsole(path, ::geteuid(), error); }

bool offerConsole(const std::string& path, unsigned owner, std::string& error) {
    std::string notice;
    const bool offered = server().start(path, owner, error, notice);
    if (!notice.empty()) writeStandardError("The console socket " + path + ": " + notice + ".\n");
    return offered;
}

void offerConsoleFromEnvironment(const std::vector<std::string>& environment, const std::string& systemDirectory) {
    const AttachChoice choice = chooseAttach(environment, systemDirectory);
    if (choice.off) return;
    std::string error;
    if (offerConsole(choice.path, error)) return;
    const std::string said = "The console cannot be offered on " + choice.path + " (" + error + ")";
    // A name another user holds in the node folder must not keep every later door
    // from offering attach: this user's own name beside it, where velnode looks next.
    const std::string own = inFolder(systemDirectory, userConsoleSocketName(::geteuid()));
    std::string second;
    if (choice.byDefault && error.starts_with(FOREIGN_SOCKET) && offerConsole(own, second)) {
        writeStandardError(said + "; offered on " + own + " instead.\n");
        return;
    }
    writeStandardError(said + "; running without attach.\n");
}

void withdrawConsole() {
    if (instance) instance->stop();
}

const std::string& consoleSocketPath() { return instance && instance->listening() ? instance->path() : noPath; }

namespace {

std::string fromRoot(const std::string& path) {
    if (path.starts_with('/')) return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return inFolder(cwd, path);
}

}  // namespace

AttachAdvice attachAdvice(const std::string& nodeFolder) {
    const std::string& offered = consoleSocketPath();
    if (offered.empty()) return {};
    const std::string socket = fromRoot(offered);
    const std::string folder = fromRoot(nodeFolder);
    const bool lookedFor = socket == inFolder(folder, CONSOLE_SOCKET_NAME) ||
                           socket == inFolder(folder, userConsoleSocketName(::geteuid()));
    return {"velnode attach " + (lookedFor ? folder : socket), socket};
}

std::size_t attachedSysops() { return instance ? instance->sysops() : 0; }

bool sysopWatching() { return consoleBackend().seenBySysop() || attachedSysops() > 0; }

bool peerHasUser(int fd, unsigned uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    return credentials.uid == uid;
}

bool attachedTerminalWanted() { return instance && instance->shellPeer() != nullptr; }

namespace {
Peer* lender = nullptr;
}

ConsoleBackend::Handles borrowAttachedTerminal() {
    lender = instance ? instance->shellPeer() : nullptr;
    if (!lender) return {};
    lender->shellDone();
    lender->askForTerminal();
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(TERMINAL_WAIT_MS);
    // The door waits here as it does for the shell itself: for this sysop only.
    while (!lender->answered()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) break;
        pollfd p{lender->fd(), static_cast<short>(POLLIN | (lender->outputWaiting() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (p.revents & POLLOUT) lender->flush();
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) lender->readInput(READ_BUDGET);
    }
    if (!lender->alive() || lender->lent().size() != attach::TERMINAL_DESCRIPTORS) return {};
    return {lender->lent()[0], lender->lent()[1]};
}

void giveBackAttachedTerminal() {
    if (lender && instance && instance->holds(lender)) lender->giveBack();
    lender = nullptr;
}

}  // namespace platform
