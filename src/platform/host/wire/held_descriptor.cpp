#include "platform/host/wire/held_descriptor.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

void onBrokenPipe(int) {}

// A write to a pipe whose reader has gone raises SIGPIPE, which would kill the
// door before it could log the lost carrier and write its files back; with the
// signal caught, the write fails with EPIPE instead (sockets use MSG_NOSIGNAL).
// Caught rather than ignored: an ignored signal stays ignored across exec, in the
// sysop's shell and everything it runs; a caught one is reset to the default.
// Looked at for every wire: whoever set the signal up since is left alone.
void catchBrokenPipes() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;  // someone chose
    struct sigaction caught {};
    caught.sa_handler = onBrokenPipe;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &caught, nullptr);
}

// Echoes of single keys must not wait for Nagle's timer.
void disableNagle(int fd) {
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return;
    len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return;
    if ((domain != AF_INET && domain != AF_INET6) || type != SOCK_STREAM) return;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A caller's line passes every byte as it comes: no line editing, echo, signals
// or newline translation. The control modes (speed, framing, modem handling) are
// whoever set up the line's to choose.
termios rawModes(const termios& original) {
    termios raw = original;
    ::cfmakeraw(&raw);
    raw.c_cflag = original.c_cflag | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Keeps the number taken but lets go of what it referred to.
void replaceByNull(int fd) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    if (null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

std::string failure(int fd, const char* what = "") {
    return "descriptor " + std::to_string(fd) + what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<HeldDescriptor> HeldDescriptor::hold(int fd, Ownership ownership, TtyMode tty, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = failure(fd);
        return std::nullopt;
    }
    HeldDescriptor held(fd, S_ISSOCK(st.st_mode), ownership);
    if (held.socket_) {
        disableNagle(fd);
        return held;
    }
    catchBrokenPipes();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        error = failure(fd);
        held.fd_ = -1;  // nothing changed, nothing to let go
        return std::nullopt;
    }
    if (!(flags & O_NONBLOCK)) {
        if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            error = failure(fd, " cannot be made non-blocking");
            held.fd_ = -1;
            return std::nullopt;
        }
        held.savedStatusFlags_ = flags;
    }
    termios modes {};
    if (tty == TtyMode::Raw && ::isatty(fd) && ::tcgetattr(fd, &modes) == 0) {
        const termios raw = rawModes(modes);
        if (::tcsetattr(fd, TCSANOW, &raw) == 0) held.savedTermios_ = modes;
    }
    return held;
}

HeldDescriptor::HeldDescriptor(HeldDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      socket_(other.socket_),
      ownership_(other.ownership_),
      savedStatusFlags_(std::exchange(other.savedStatusFlags_, std::nullopt)),
      savedTermios_(std::exchange(other.savedTermios_, std::nullopt)) {}

HeldDescriptor& HeldDescriptor::operator=(HeldDescriptor&& other) noexcept {
    if (this == &other) return *this;
    letGo(false);
    fd_ = std::exchange(other.fd_, -1);
    socket_ = other.socket_;
    ownership_ = other.ownership_;
    savedStatusFlags_ = std::exchange(other.savedStatusFlags_, std::nullopt);
    savedTermios_ = std::exchange(other.savedTermios_, std::nullopt);
    return *this;
}

void HeldDescriptor::letGo(bool hangingUp) {
    if (fd_ < 0) return;
    if (savedTermios_) ::tcsetattr(fd_, TCSANOW, &*savedTermios_);
    if (savedStatusFlags_) ::fcntl(fd_, F_SETFL, *savedStatusFlags_);
    savedTermios_.reset();
    savedStatusFlags_.reset();
    if (ownership_ == Ownership::Owned && fd_ > STDERR_FILENO)
        ::close(fd_);
    else if (ownership_ == Ownership::Owned || hangingUp)
        replaceByNull(fd_);
    fd_ = -1;
}

}  // namespace platform
