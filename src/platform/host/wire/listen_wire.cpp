// listen:HOST:PORT: waits for one TCP connection, for trying the door with a
// telnet client without a BBS in front of it.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/tcp.h"

namespace platform {

namespace {

constexpr int LISTEN_BACKLOG = 1;

// A listening socket on the first address of host:port that can be bound.
int listenOn(const std::string& host, std::uint16_t port, std::string& error) {
    const Addresses found = findAddresses(host, port, AddressUse::Listen, error);
    if (!found) return -1;
    int listener = -1;
    int lastErrno = 0;
    for (const addrinfo* a = found.get(); a && listener < 0; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastErrno = errno;
            continue;
        }
        // A door restarted right after a call can listen again at once.
        int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, LISTEN_BACKLOG) == 0) {
            listener = s;
        } else {
            lastErrno = errno;
            ::close(s);
        }
    }
    if (listener < 0)
        error = "cannot listen on " + (host.empty() ? std::string("*") : host) + ":" + std::to_string(port) + ": " +
                std::strerror(lastErrno);
    return listener;
}

}  // namespace

std::unique_ptr<HostWire> acceptTcpCaller(const std::string& host, std::uint16_t port,
                                      std::string& error, const ListeningNotice& notice) {
    const int listener = listenOn(host, port, error);
    if (listener < 0) return nullptr;
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
    const std::string address = numericAddress(bound);
    if (notice) notice(address);

    int caller = -1;
    while (caller < 0) {
        caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A signal, or a caller who gave up before being taken, is no reason to stop.
        if (caller < 0 && errno != EINTR && errno != ECONNABORTED) {
            error = "waiting for a caller on " + address + ": " + std::strerror(errno);
            ::close(listener);
            return nullptr;
        }
    }
    ::close(listener);  // one caller per door

    return tcpWire(caller, "TCP on " + address, address, error);
}

}  // namespace platform
