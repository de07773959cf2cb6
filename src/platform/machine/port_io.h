// Port I/O: IN and OUT on the machine's 16-bit I/O address space. The interrupt
// controller sits at 20h/21h and the UARTs at 3F8h-3FFh and 2F8h-2FFh; an address
// with no device reads FFh and ignores writes. Each access is an interrupt window
// while the flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/uart8250.h"

namespace platform {

namespace detail {

constexpr std::uint8_t NO_DEVICE = 0xFF;

// What is pending is delivered before the access executes. An interrupt the access
// itself raises is taken at the next window: a real transmitter also needs a
// character's time before THR empties again, so the instruction after an OUT to
// THR runs before that interrupt does.
inline void windowBeforeAccess() {
    if (interruptsEnabled() && pic().requestPending()) interruptWindowNow();
}

}  // namespace detail

// Inline: a driver makes several accesses for every text it sends, each only a few
// instructions once the address is decoded.
inline std::uint8_t inPort(std::uint16_t port) {
    detail::windowBeforeAccess();
    int reg = 0;
    if (Uart8250* uart = uartAtPort(port, reg)) return uart->read(reg);
    if (port == PIC_COMMAND_PORT) return pic().readCommand();
    if (port == PIC_DATA_PORT) return pic().readData();
    return detail::NO_DEVICE;
}

inline void outPort(std::uint16_t port, std::uint8_t value) {
    detail::windowBeforeAccess();
    int reg = 0;
    if (Uart8250* uart = uartAtPort(port, reg)) {
        uart->write(reg, value);
        return;
    }
    if (port == PIC_COMMAND_PORT) {
        pic().writeCommand(value);
        return;
    }
    if (port == PIC_DATA_PORT) pic().writeData(value);
}

// A string output to one port, each byte as OUT after its device shows it may take
// one: it stops at the first byte that would have to wait (for a UART's THR, a
// line that cannot take it at once or another interrupt condition pending) and
// returns how many went. One interrupt window, before the first byte.
inline std::size_t outPortRun(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    detail::windowBeforeAccess();
    int reg = 0;
    Uart8250* uart = uartAtPort(port, reg);
    if (!uart || reg != UART_THR) return 0;
    return uart->writeHoldingRun(bytes, count);
}

}  // namespace platform
