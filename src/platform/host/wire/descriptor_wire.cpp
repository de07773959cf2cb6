#include "platform/host/wire/descriptor_wire.h"

#include "platform/host/idle.h"
#include "platform/host/host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Never destroyed: the exit handler and static destructors may run in any order.
std::vector<DescriptorWire*>& liveWires() {
    static auto* wires = new std::vector<DescriptorWire*>;
    return *wires;
}

// Status flags and terminal modes changed on a shared description would outlive
// the door (a shell left with a non-blocking, raw terminal), however it ends.
void releaseLiveWires() {
    // release() removes the wire from the list.
    while (!liveWires().empty()) liveWires().back()->release();
}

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

void restore(HeldDescriptor& held) {
    if (held.savedTermios) ::tcsetattr(held.fd, TCSANOW, &*held.savedTermios);
    if (held.savedStatusFlags) ::fcntl(held.fd, F_SETFL, *held.savedStatusFlags);
    held.savedTermios.reset();
    held.savedStatusFlags.reset();
}

// Keeps the number taken (nothing opened later lands on the process's stdio) but
// lets go of what it referred to.
void replaceByNull(int fd) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    if (null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool holdDescriptor(int fd, TtyMode tty, HeldDescriptor& held, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
        return false;
    }
    held.fd = fd;
    held.socket = S_ISSOCK(st.st_mode);
    if (held.socket) {
        disableNagle(fd);
        return true;
    }
    catchBrokenPipes();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
        return false;
    }
    if (!(flags & O_NONBLOCK)) {
        if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            error = "descriptor " + std::to_string(fd) + " cannot be made non-blocking: " +
                    std::strerror(errno);
            return false;
        }
        held.savedStatusFlags = flags;
    }
    termios modes {};
    if (tty == TtyMode::Raw && ::isatty(fd) && ::tcgetattr(fd, &modes) == 0) {
        const termios raw = rawModes(modes);
        if (::tcsetattr(fd, TCSANOW, &raw) == 0) held.savedTermios = modes;
    }
    return true;
}

DescriptorWire::DescriptorWire(HeldDescriptor input, HeldDescriptor output, bool ownsDescriptors,
                               std::string description, std::string place)
    : input_(std::move(input)),
      output_(std::move(output)),
      ownsDescriptors_(ownsDescriptors),
      description_(std::move(description)),
      place_(std::move(place)) {
    int bits = 0;
    modemLines_ = ::isatty(output_.fd) && ::ioctl(output_.fd, TIOCMGET, &bits) == 0;
    atProcessEnd(releaseLiveWires);
    liveWires().push_back(this);
}

DescriptorWire::~DescriptorWire() { release(); }

void DescriptorWire::release() { letGo(false); }

void DescriptorWire::letGo(bool hangingUp) {
    if (closed_) return;
    flush();  // a last word that the host takes at once
    if (hangingUp) {
        // Ends the connection itself, not only this process's reference to it.
        if (input_.socket) ::shutdown(input_.fd, SHUT_RDWR);
        if (twoDescriptors() && output_.socket) ::shutdown(output_.fd, SHUT_RDWR);
    }
    // In the reverse order of holding, in case both share one description.
    if (twoDescriptors()) restore(output_);
    restore(input_);
    auto letGoOf = [&](int fd) {
        if (ownsDescriptors_ && fd > STDERR_FILENO)
            ::close(fd);
        else if (ownsDescriptors_ || hangingUp)
            replaceByNull(fd);
    };
    letGoOf(input_.fd);
    if (twoDescriptors()) letGoOf(output_.fd);
    closed_ = true;
    lost_ = true;
    inputEnded_ = true;
    queuedLen_ = 0;
    receivedPos_ = receivedLen_ = 0;
    std::erase(liveWires(), this);
}

bool DescriptorWire::refill() {
    receivedPos_ = receivedLen_ = 0;
    if (closed_ || inputEnded_) return false;
    // The host is asked again only after the next wait or hand-over of output: an
    // idle door reads its registers often, and each empty read would be a system
    // call for nothing.
    const std::uint64_t release = releaseCount();
    if (release == emptyReadAt_) return false;
    for (;;) {
        const ssize_t n = input_.socket
                              ? ::recv(input_.fd, received_.data(), received_.size(), MSG_DONTWAIT)
                              : ::read(input_.fd, received_.data(), received_.size());
        if (n > 0) {
            receivedLen_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && wouldBlock(errno)) {
            emptyReadAt_ = release;
            return false;
        }
        // End of file, or an error such as ECONNRESET or EIO: the caller is gone.
        inputEnded_ = true;
        lost_ = true;
        return false;
    }
}

void DescriptorWire::flush() {
    if (lost_) {
        queuedLen_ = 0;
        return;
    }
    std::size_t sent = 0;
    while (sent < queuedLen_) {
        const std::uint8_t* data = queued_.data() + sent;
        const std::size_t size = queuedLen_ - sent;
        const ssize_t n = output_.socket ? ::send(output_.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                         : ::write(output_.fd, data, size);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && wouldBlock(errno)) break;
        // EPIPE, ECONNRESET, EIO...: nobody is there to take it any more.
        lost_ = true;
        queuedLen_ = 0;
        return;
    }
    if (sent == 0) return;
    std::memmove(queued_.data(), queued_.data() + sent, queuedLen_ - sent);
    queuedLen_ -= sent;
    // A door that only sends never waits; its caller's Ctrl-S or Ctrl-K must still
    // be seen, so each hand-over also lets the host be asked again.
    emptyReadAt_ = NO_RELEASE;
}

bool DescriptorWire::carrier() {
    if (lost_) return false;
    // End of file shows only on a read; one is tried when nothing waits unread,
    // so what the caller sent before hanging up is still handed out first.
    // Once per release is enough to look at the modem and the output side.
    const std::uint64_t release = releaseCount();
    const bool look = release != lastLook_;
    lastLook_ = release;
    if (receivedPos_ == receivedLen_) refill();
    // A separate output (stdio's) can end on its own, as a pipe whose reader went.
    if (look && twoDescriptors() && !lost_) {
        pollfd out{output_.fd, POLLOUT, 0};
        if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) lost_ = true;
    }
    if (lost_) return false;
    if (!modemLines_) return true;
    if (look) {
        int bits = 0;
        dcd_ = ::ioctl(output_.fd, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR);
    }
    return dcd_;
}

void DescriptorWire::setDtr(bool on) {
    if (closed_) return;
    if (modemLines_) {
        // The modem hangs up on DTR low and can still be spoken to afterwards (the
        // off-hook command), so the line stays open; DCD tells the rest.
        int bit = TIOCM_DTR;
        ::ioctl(output_.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
        return;
    }
    if (!on) hangUp();
}

void DescriptorWire::setRts(bool on) {
    if (closed_ || !modemLines_) return;
    int bit = TIOCM_RTS;
    ::ioctl(output_.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void DescriptorWire::hangUp() { letGo(true); }

LineDescriptors DescriptorWire::descriptors() const {
    LineDescriptors line;
    // A descriptor at end of file is always readable; waiting on it would spin.
    line.input = inputEnded_ ? -1 : input_.fd;
    line.output = lost_ ? -1 : output_.fd;
    line.outputPending = !lost_ && queuedLen_ != 0;
    return line;
}

}  // namespace platform
