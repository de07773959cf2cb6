// Port I/O: IN and OUT on the machine's 16-bit I/O address space. The interrupt
// controller sits at 20h/21h and the UARTs at 3F8h-3FFh and 2F8h-2FFh; an address
// with no device reads FFh and ignores writes. Each access is an interrupt window
// while the flag is set.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t inPort(std::uint16_t port);
void outPort(std::uint16_t port, std::uint8_t value);

}  // namespace platform
