#include "platform/host/wire/descriptor_wire.h"

#include "platform/host/host.h"
#include "platform/host/idle.h"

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

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

DescriptorWire::DescriptorWire(HeldDescriptor line, std::optional<HeldDescriptor> output, std::string description,
                               std::string place)
    : input_(std::move(line)),
      output_(std::move(output)),
      inputFd_(input_.fd()),
      outputFd_(this->output().fd()),
      description_(std::move(description)),
      place_(std::move(place)) {
    int bits = 0;
    modemLines_ = ::isatty(outputFd_) && ::ioctl(outputFd_, TIOCMGET, &bits) == 0;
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
        if (input_.socket()) ::shutdown(input_.fd(), SHUT_RDWR);
        if (output_ && output_->socket()) ::shutdown(output_->fd(), SHUT_RDWR);
    }
    // In the reverse order of holding, in case both share one description.
    if (output_) output_->letGo(hangingUp);
    input_.letGo(hangingUp);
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
        const ssize_t n = input_.socket()
                              ? ::recv(inputFd_, received_.data(), received_.size(), MSG_DONTWAIT)
                              : ::read(inputFd_, received_.data(), received_.size());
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

std::size_t DescriptorWire::trySendRun(const std::uint8_t* bytes, std::size_t count) {
    if (lost_) return count;
    const std::size_t taken = std::min(count, SEND_CAPACITY - queuedLen_);
    std::memcpy(queued_.data() + queuedLen_, bytes, taken);
    queuedLen_ += taken;
    queuedSinceLook_ += taken;
    if (queuedSinceLook_ >= INPUT_LOOK_INTERVAL) lookAgain();
    if (queuedLen_ >= SEND_CAPACITY) flush();
    return taken;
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
        const ssize_t n = output().socket() ? ::send(outputFd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                            : ::write(outputFd_, data, size);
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
    lookAgain();  // each hand-over too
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
    if (look && output_ && !lost_) {
        pollfd out{outputFd_, POLLOUT, 0};
        if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) lost_ = true;
    }
    if (lost_) return false;
    if (!modemLines_ || ignoreDcd_) return true;
    if (look) {
        int bits = 0;
        dcd_ = ::ioctl(outputFd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CAR);
    }
    return dcd_;
}

void DescriptorWire::setDtr(bool on) {
    if (closed_) return;
    if (modemLines_) {
        // The modem hangs up on DTR low and can still be spoken to afterwards (the
        // off-hook command), so the line stays open; DCD tells the rest.
        int bit = TIOCM_DTR;
        ::ioctl(outputFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
        return;
    }
    if (!on) hangUp();
}

void DescriptorWire::setRts(bool on) {
    if (closed_ || !modemLines_) return;
    int bit = TIOCM_RTS;
    ::ioctl(outputFd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void DescriptorWire::hangUp() { letGo(true); }

LineDescriptors DescriptorWire::descriptors() const {
    LineDescriptors line;
    // A descriptor at end of file is always readable; waiting on it would spin.
    line.input = inputEnded_ ? -1 : inputFd_;
    line.output = lost_ ? -1 : outputFd_;
    line.outputPending = !lost_ && queuedLen_ != 0;
    line.dcdAsked = !lost_ && modemLines_ && !ignoreDcd_;
    return line;
}

}  // namespace platform
