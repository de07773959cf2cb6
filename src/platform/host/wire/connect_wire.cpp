// connect:HOST:PORT: the door connects once, at start-up, to the port its BBS gives
// it, for BBSes that hand a door a local port rather than a descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/tcp.h"

namespace platform {

namespace {

// Waits until a connect under way on `s` ends or the time is up; 0 when it
// succeeded, else the reason as an errno value.
int connectOutcome(int s, std::chrono::milliseconds timeout) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        pollfd p{s, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n == 0) return ETIMEDOUT;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        int outcome = 0;
        socklen_t len = sizeof outcome;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &outcome, &len) != 0) return errno;
        return outcome;
    }
}

// A socket connected to `a`, or -1 with the reason in `lastErrno`. Non-blocking only
// for the connect, so that the wait is bounded; the wire's calls say MSG_DONTWAIT.
int connectTo(const addrinfo& a, std::chrono::milliseconds timeout, int& lastErrno) {
    const int s = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    if (s < 0) {
        lastErrno = errno;
        return -1;
    }
    int outcome = ::connect(s, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno;
    // Interrupted, the connect goes on by itself all the same.
    if (outcome == EINPROGRESS || outcome == EINTR) outcome = connectOutcome(s, timeout);
    const int flags = ::fcntl(s, F_GETFL);
    if (outcome == 0 && (flags < 0 || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0)) outcome = errno;
    if (outcome != 0) {
        lastErrno = outcome;
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

std::unique_ptr<HostWire> connectToBbs(const std::string& host, std::uint16_t port, std::string& error,
                                       std::chrono::milliseconds timeout) {
    const Addresses found = findAddresses(host, port, AddressUse::Connect, error);
    if (!found) return nullptr;
    int s = -1;
    int lastErrno = 0;
    for (const addrinfo* a = found.get(); a && s < 0; a = a->ai_next) s = connectTo(*a, timeout, lastErrno);
    if (s < 0) {
        error = "cannot connect to " + hostPortText(host, port) + ": " + std::strerror(lastErrno);
        return nullptr;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len);
    const std::string address = numericAddress(peer);
    return tcpWire(s, "TCP to " + address, address, error);
}

}  // namespace platform
