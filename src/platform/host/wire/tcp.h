// What the TCP wires (listen:, connect:) share: the host's addresses for a
// HOST:PORT, an address as text for the sysop, and the wire over a connected socket.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/wire/host_wire.h"

namespace platform {

struct FreeAddresses {
    void operator()(addrinfo* first) const { ::freeaddrinfo(first); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

enum class AddressUse { Listen, Connect };
// Every address of host:port for a stream socket; to listen on, an empty host is
// every local address. nullptr, and why in `error`, when there is none.
Addresses findAddresses(const std::string& host, std::uint16_t port, AddressUse use, std::string& error);

// A socket address by number: "127.0.0.1:2323", "[::1]:23".
std::string numericAddress(const sockaddr_storage& address);

// host:port as the sysop wrote it, an IPv6 address in its brackets again.
std::string hostPortText(const std::string& host, std::uint16_t port);

// The wire over a connected socket, which it owns from here on (closed on failure
// too); nullptr, and why in `error`, when it cannot be held.
std::unique_ptr<HostWire> tcpWire(int socket, std::string description, std::string place, std::string& error);

}  // namespace platform
