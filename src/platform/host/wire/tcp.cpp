#include "platform/host/wire/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/host/wire/descriptor_wire.h"

namespace platform {

namespace {

class TcpWire final : public DescriptorWire {
public:
    TcpWire(HeldDescriptor held, std::string description, std::string place)
        : DescriptorWire(std::move(held), std::nullopt, std::move(description), std::move(place)) {}
};

}  // namespace

Addresses findAddresses(const std::string& host, std::uint16_t port, AddressUse use, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (use == AddressUse::Listen ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot find " + host + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    return Addresses(found);
}

std::string numericAddress(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
        return hostPortText(host, ntohs(in6.sin6_port));
    }
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in4.sin_addr, host, sizeof host);
    return hostPortText(host, ntohs(in4.sin_port));
}

std::string hostPortText(const std::string& host, std::uint16_t port) {
    const bool inBrackets = host.find(':') != std::string::npos;
    return (inBrackets ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::unique_ptr<HostWire> tcpWire(int socket, std::string description, std::string place, std::string& error) {
    auto held = HeldDescriptor::hold(socket, HeldDescriptor::Ownership::Owned, TtyMode::Keep, error);
    if (!held) {
        ::close(socket);
        return nullptr;
    }
    return std::make_unique<TcpWire>(std::move(*held), std::move(description), std::move(place));
}

}  // namespace platform
