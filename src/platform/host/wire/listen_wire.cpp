// listen:HOST:PORT: waits for one TCP connection, for trying the door with a
// telnet client without a BBS in front of it.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

class TcpWire final : public DescriptorWire {
public:
    TcpWire(HeldDescriptor held, const std::string& address)
        : DescriptorWire(std::move(held), std::nullopt, "TCP on " + address, address) {}
};

constexpr int LISTEN_BACKLOG = 1;

std::string numericAddress(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    std::uint16_t port = 0;
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        port = ntohs(in6.sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in4.sin_addr, host, sizeof host);
    port = ntohs(in4.sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

// A listening socket on the first address of host:port that can be bound.
int listenOn(const std::string& host, std::uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot find " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int listener = -1;
    int lastErrno = 0;
    for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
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
    ::freeaddrinfo(found);
    if (listener < 0)
        error = "cannot listen on " + (host.empty() ? std::string("*") : host) + ":" + service + ": " +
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

    auto held = HeldDescriptor::hold(caller, HeldDescriptor::Ownership::Owned, TtyMode::Keep, error);
    if (!held) {
        ::close(caller);
        return nullptr;
    }
    return std::make_unique<TcpWire>(std::move(*held), address);
}

}  // namespace platform
