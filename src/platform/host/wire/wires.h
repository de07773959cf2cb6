// The host's side of the caller's line: the wires plugged into COM1 and COM2, one
// class per kind of wire (stdio, fd:N, listen:, connect:, a device; telnet+ and
// utf8+ over any of them).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/wire/host_wire.h"

namespace platform {

// The kinds of wire, for a sysop who set none or one that is not a wire.
constexpr std::string_view WIRE_FORMS = "stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device path";

// index 0 is COM1, 1 is COM2. A new wire replaces the old one (which is closed);
// the port's UART is then connected to it and the wait watches it.
void attachWire(int index, std::unique_ptr<HostWire> wire);
HostWire* attachedWire(int index);  // nullptr when none
// Unplugs and closes every wire; the UARTs are left without a line.
void detachWires();

// Hands what the UARTs queued to the wires' hosts (each release does so before
// it waits, so an echo leaves at once).
void flushWires();

// The variable that names a port's wire: "VELCOM1" for index 0.
std::string wireVariable(int index);

struct WireSetup {
    bool stdioInUse = false;   // a wire runs over the door's stdin/stdout
    std::string complaints;    // a line per refused setting (the start-up says each, as wireComplaint keeps it)
};
// Opens the wire of each VELCOMn set in `environment` ("NAME=value" entries; a
// listening wire waits for its caller here) and attaches it.
WireSetup attachWiresFromEnvironment(const std::vector<std::string>& environment);
// What was wrong with port index's VELCOMn at the last set-up ("VELCOM1=xyz: not a
// wire; ..."), empty when it was fine or not set; forgotten when the wires are
// unplugged. The session turns it into a fatal start-up error.
const std::string& wireComplaint(int index);

}  // namespace platform
