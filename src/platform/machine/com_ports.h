// The machine's two serial ports: COM1 (3F8h, IRQ 4) and COM2 (2F8h, IRQ 3), each
// an 8250 UART on the interrupt controller. What is plugged into them (the wires
// and who owns them) is the host's business: host/wire/wires.h.
#pragma once

#include <cstdint>

#include "platform/machine/uart8250.h"

namespace platform {

constexpr int COM_PORT_COUNT = 2;
constexpr std::uint16_t COM1_BASE = 0x3F8;
constexpr std::uint16_t COM2_BASE = 0x2F8;
constexpr int COM1_IRQ = 4;
constexpr int COM2_IRQ = 3;
constexpr std::uint16_t COM_PORT_BASES[COM_PORT_COUNT] = {COM1_BASE, COM2_BASE};
constexpr int COM_PORT_IRQS[COM_PORT_COUNT] = {COM1_IRQ, COM2_IRQ};

namespace detail {
// Constant from the start, so port decoding reaches them without a call or a guard.
extern constinit Uart8250 comUarts[COM_PORT_COUNT];
}

// The UART of port `index` (0 or 1).
inline Uart8250& comUart(int index) { return detail::comUarts[index]; }
// The UART decoding this I/O address, with the register it selects; nullptr when
// the address is no UART's. Both bases are multiples of the register count.
inline Uart8250* uartAtPort(std::uint16_t port, int& reg) {
    static_assert(COM1_BASE % UART_REGISTER_COUNT == 0 && COM2_BASE % UART_REGISTER_COUNT == 0);
    const auto base = static_cast<std::uint16_t>(port & ~(UART_REGISTER_COUNT - 1));
    reg = port & (UART_REGISTER_COUNT - 1);
    if (base == COM1_BASE) return &detail::comUarts[0];
    if (base == COM2_BASE) return &detail::comUarts[1];
    return nullptr;
}

}  // namespace platform
