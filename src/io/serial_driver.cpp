// The port operations. Only the BIOS driver exists so far; the interrupt-driven
// UART driver is not written yet, so every operation goes through the BIOS service
// whatever useBios says, and closePort has no handler to remove.
#include "io/serial_driver.h"

#include "io/console.h"
#include "platform/bios_serial.h"

namespace {

constexpr std::uint8_t XOFF_CTRL_S = 0x13;
constexpr std::uint8_t ESC = 0x1B;

struct PortLayout {
    std::int16_t port;
    std::uint16_t uartBase;
    std::uint8_t irqVector;
    std::uint8_t irqMask;  // the IRQ's bit in the controller's mask register
};

// COM1 (IRQ 4) also serves the "no port" number -1.
constexpr PortLayout PORT_LAYOUTS[] = {
    {-1, 0x3F8, 0x0C, 0x10},
    {0, 0x3F8, 0x0C, 0x10},
    {1, 0x2F8, 0x0B, 0x08},
};

bool isLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// One look at the BIOS service: a waiting byte goes into rxRing as received.
void pollBios() {
    auto& io = g.io;
    if (platform::biosSerialStatus(io.currentPort).line & platform::LINE_DATA_READY) {
        std::uint8_t b = platform::biosSerialReceive(io.currentPort);
        if (io.rxRing.count < static_cast<std::int16_t>(RING_SIZE)) ringPut(io.rxRing, b);
    }
}

}  // namespace

void ringReset(RingBuffer& r) {
    r.nextIn = 1;
    r.nextOut = 1;
    r.count = 0;
}

void ringPut(RingBuffer& r, std::uint8_t b) {
    ++r.count;
    r.data[static_cast<std::size_t>(r.nextIn)] = b;
    r.nextIn = r.nextIn >= static_cast<std::int16_t>(RING_SIZE) ? 1 : static_cast<std::int16_t>(r.nextIn + 1);
}

std::uint8_t ringTake(RingBuffer& r) {
    std::uint8_t b = r.data[static_cast<std::size_t>(r.nextOut)];
    r.nextOut = r.nextOut >= static_cast<std::int16_t>(RING_SIZE) ? 1 : static_cast<std::int16_t>(r.nextOut + 1);
    --r.count;
    return b;
}

void selectPort(std::int16_t n) {
    auto& io = g.io;
    io.currentPort = n;
    io.txActive = false;
    io.outputPaused = false;
    for (const PortLayout& p : PORT_LAYOUTS) {
        if (p.port != n) continue;
        io.uartBase = p.uartBase;
        io.irqVector = p.irqVector;
        io.irqMask = p.irqMask;
    }
    ringReset(io.rxRing);
    ringReset(io.txRing);
    raiseDtr();
}

void openPort() { selectPort(g.host.comPortIndex); }

void closePort() { g.io.useBios = true; }

// Every byte leaves at once under the BIOS service.
void flushOutput() {}

bool carrierDetect() {
    pollBios();
    return platform::biosSerialStatus(g.io.currentPort).modem & platform::MODEM_CARRIER_DETECT;
}

bool charAvailable() {
    pollBios();
    return g.io.rxRing.count > 0;
}

std::uint8_t readChar() {
    while (!charAvailable() && carrierDetect()) {
    }
    if (g.io.rxRing.count == 0) return CARRIER_LOST_KEY;
    return ringTake(g.io.rxRing);
}

void writeString(std::string_view text) {
    auto& io = g.io;
    io.xoffChar = XOFF_CTRL_S;
    text = text.substr(0, 255);
    int escapeLength = 0;  // bytes of the escape sequence the host has echoed so far
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        platform::biosSerialSend(io.currentPort, b);
        if (!io.hostEcho) continue;
        if (b == ESC) {
            escapeLength = 1;
        } else if (escapeLength > 0) {
            ++escapeLength;
            if (isLetter(b)) {
                for (int i = 0; i < escapeLength; ++i) dosOutputWrite("\b \b");
                escapeLength = 0;
            }
        }
    }
}

void lowerDtr() {
    if (g.host.localCaller) return;
    platform::writeModemControl(
        g.io.uartBase, static_cast<std::uint8_t>(platform::readModemControl(g.io.uartBase) & ~platform::MCR_DTR));
}

void raiseDtr() {
    if (g.host.localCaller) return;
    platform::writeModemControl(g.io.uartBase, static_cast<std::uint8_t>(platform::readModemControl(g.io.uartBase) |
                                                                         platform::MCR_DTR | platform::MCR_RTS));
}
