#include "platform/machine/port_io.h"

#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/uart8250.h"

namespace platform {

namespace {

constexpr std::uint8_t NO_DEVICE = 0xFF;

// What is pending is delivered before the access executes. An interrupt the access
// itself raises is taken at the next window: a real transmitter also needs a
// character's time before THR empties again, so the instruction after an OUT to
// THR runs before that interrupt does.
inline void windowBeforeAccess() {
    if (interruptsEnabled() && pic().requestPending()) interruptWindowNow();
}

}  // namespace

std::uint8_t inPort(std::uint16_t port) {
    windowBeforeAccess();
    int reg = 0;
    if (Uart8250* uart = uartAtPort(port, reg)) return uart->read(reg);
    if (port == PIC_COMMAND_PORT) return pic().readCommand();
    if (port == PIC_DATA_PORT) return pic().readData();
    return NO_DEVICE;
}

void outPort(std::uint16_t port, std::uint8_t value) {
    windowBeforeAccess();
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

std::size_t outPortRun(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    windowBeforeAccess();
    int reg = 0;
    Uart8250* uart = uartAtPort(port, reg);
    if (!uart || reg != UART_THR) return 0;
    return uart->writeHoldingRun(bytes, count);
}

}  // namespace platform
