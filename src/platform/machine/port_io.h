// Port I/O: IN and OUT on the machine's 16-bit I/O address space. The interrupt
// controller sits at 20h/21h and the UARTs at 3F8h-3FFh and 2F8h-2FFh; an address
// with no device reads FFh and ignores writes. Each access is an interrupt window
// while the flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

std::uint8_t inPort(std::uint16_t port);
void outPort(std::uint16_t port, std::uint8_t value);
// A string output to one port, each byte as OUT after its device shows it may take
// one: it stops at the first byte that would have to wait (for a UART's THR, a
// line that cannot take it at once or another interrupt condition pending) and
// returns how many went. One interrupt window, before the first byte.
std::size_t outPortRun(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);

}  // namespace platform
