// The host ends of the wires: how a VELCOMn value is read, and one opener per
// kind of wire. openWire is parseWireForm followed by openWireForm.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/wire/host_wire.h"

namespace platform {

// The words of a VELCOMn value.
constexpr std::string_view WIRE_STDIO = "stdio";
constexpr std::string_view WIRE_FD_PREFIX = "fd:";
constexpr std::string_view WIRE_LISTEN_PREFIX = "listen:";
constexpr std::string_view WIRE_CONNECT_PREFIX = "connect:";
constexpr std::string_view WIRE_TELNET_PREFIX = "telnet+";
constexpr std::string_view WIRE_UTF8_PREFIX = "utf8+";
constexpr char WIRE_OPTION_SEPARATOR = ',';
constexpr std::string_view WIRE_NO_CARRIER = "nocarrier";

enum class WireKind { Stdio, Fd, Listen, Connect, Device };

struct WireForm {
    WireKind kind = WireKind::Stdio;
    bool telnet = false;  // the telnet protocol next to the line
    bool utf8 = false;    // UTF-8 for the caller, above telnet where both are
    int fd = -1;          // Fd
    std::string host;     // Listen: empty for every local address; Connect: never empty
    std::uint16_t port = 0;  // Listen: 0 lets the host choose; Connect: 1 to 65535
    std::string path;     // Device
    bool ignoreCarrier = false;  // Device with ",nocarrier": a line without DCD
};

// The form a value names, or nullopt with the reason in `error`; openWire puts
// the value in front of every reason ("xyz: not a wire; ..."). Only the text is
// checked here; whether the descriptor or device exists is the opener's to find.
std::optional<WireForm> parseWireForm(std::string_view value, std::string& error);

// Told the address a listening wire listens on ("127.0.0.1:2323") before it
// blocks waiting for its caller, so the sysop can be told where to connect.
using ListeningNotice = std::function<void(const std::string& address)>;

std::unique_ptr<HostWire> openWireForm(const WireForm& form, std::string& error,
                                   const ListeningNotice& notice = {});
// Opens the wire a VELCOMn value names: "stdio", "fd:N", "listen:HOST:PORT",
// "connect:HOST:PORT", a device path such as /dev/ttyS0, each optionally behind
// "telnet+" and "utf8+". On failure returns nullptr and says why in `error`, the
// value first.
std::unique_ptr<HostWire> openWire(std::string_view value, std::string& error,
                                   const ListeningNotice& notice = {});

// The openers of each kind; on failure nullptr and the reason in `error`.
// fd:N: takes the descriptor over (it is closed with the wire).
std::unique_ptr<HostWire> openFdWire(int fd, std::string& error);
// The caller on the door's standard input and output.
std::unique_ptr<HostWire> openStdioWire(std::string& error);
// Listens on host:port, waits for one TCP connection, stops listening.
std::unique_ptr<HostWire> acceptTcpCaller(const std::string& host, std::uint16_t port,
                                      std::string& error, const ListeningNotice& notice);
// A BBS that answers at once on its own machine, or one that is slow, is waited
// for; the minutes of the kernel's own retries are not.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10'000};
// Connects to host:port, trying each of its addresses in turn.
std::unique_ptr<HostWire> connectToBbs(const std::string& host, std::uint16_t port, std::string& error,
                                       std::chrono::milliseconds timeout = CONNECT_TIMEOUT);
// A serial device such as /dev/ttyS0; with ignoreCarrier its DCD is not read (a
// null-modem cable of three wires, a pseudo-terminal), and the line is there
// until it fails.
std::unique_ptr<HostWire> openDeviceWire(const std::string& path, bool ignoreCarrier, std::string& error);
// The telnet protocol over another wire; `place` names it for describe().
std::unique_ptr<HostWire> wrapInTelnet(std::unique_ptr<HostWire> inner, std::string place);
// The caller's side in UTF-8 over another wire, the door's in the PC character set.
std::unique_ptr<HostWire> wrapInUtf8(std::unique_ptr<HostWire> inner);

// wire_setup's note of a port's failed setting, kept with the port's line.
void noteWireComplaint(int index, std::string complaint);

// Where a wire of the descriptor kinds runs ("127.0.0.1:2323", "/dev/ttyS0"),
// for the telnet layer's describe(); empty for other wires.
std::string wirePlace(const HostWire& wire);

}  // namespace platform
