#include "platform/bios/serial_service.h"

#include <array>
#include <optional>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/port_io.h"

namespace platform {

namespace {

constexpr std::int64_t MICROS_PER_MS = 1000;

std::array<bool, COM_PORT_COUNT> stalled{};

std::optional<std::uint16_t> baseOf(std::int16_t port) {
    if (port < 0 || port >= COM_PORT_COUNT) return std::nullopt;
    return COM_PORT_BASES[port];
}

bool transmitterEmpty(std::uint16_t base) {
    return (inPort(static_cast<std::uint16_t>(base + UART_LSR)) & LSR_THR_EMPTY) != 0;
}

// The wait for room, out of line: the usual byte finds THR empty.
[[gnu::noinline]] bool waitForTransmitter(std::uint16_t base, bool& portStalled) {
    if (portStalled) return false;
    std::int64_t start = clock().nowMicros();
    do {
        const std::int64_t now = clock().nowMicros();
        if (now < start) start = now;  // the clock was set back
        if (now - start >= BIOS_SEND_TIMEOUT_MS * MICROS_PER_MS) {
            portStalled = true;
            return false;
        }
        releaseTimeSlice();
    } while (!transmitterEmpty(base));
    return true;
}

}  // namespace

void biosSerialSend(std::int16_t port, std::uint8_t byte) {
    if (port < 0 || port >= COM_PORT_COUNT) return;
    const std::uint16_t base = COM_PORT_BASES[port];
    bool& portStalled = stalled[static_cast<std::size_t>(port)];
    if (!transmitterEmpty(base) && !waitForTransmitter(base, portStalled)) return;
    portStalled = false;
    outPort(static_cast<std::uint16_t>(base + UART_THR), byte);
}

void biosSerialSendRun(std::int16_t port, const std::uint8_t* bytes, std::size_t count) {
    if (port < 0 || port >= COM_PORT_COUNT) return;
    const auto thr = static_cast<std::uint16_t>(COM_PORT_BASES[port] + UART_THR);
    while (count != 0) {
        const std::size_t sent = outPortRun(thr, bytes, count);
        if (sent != 0) stalled[static_cast<std::size_t>(port)] = false;
        bytes += sent;
        count -= sent;
        if (count == 0) return;
        // One that has to wait, or is dropped on a stalled port.
        biosSerialSend(port, *bytes);
        ++bytes;
        --count;
    }
}

std::uint8_t biosSerialReceive(std::int16_t port) {
    const auto base = baseOf(port);
    if (!base) return 0;
    if (!(inPort(static_cast<std::uint16_t>(*base + UART_LSR)) & LSR_DATA_READY)) return 0;
    return inPort(static_cast<std::uint16_t>(*base + UART_RBR));
}

SerialStatus biosSerialStatus(std::int16_t port) {
    const auto base = baseOf(port);
    if (!base) return SerialStatus{};
    SerialStatus s;
    s.line = inPort(static_cast<std::uint16_t>(*base + UART_LSR));
    s.modem = inPort(static_cast<std::uint16_t>(*base + UART_MSR));
    return s;
}

void resetSerialService() { stalled.fill(false); }

}  // namespace platform
