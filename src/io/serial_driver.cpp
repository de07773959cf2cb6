// The port operations under two drivers: the BIOS serial service, polled byte by
// byte, and an interrupt-driven 8250 driver with a queue in each direction. Each
// operation picks its driver by useBios at the moment of the call.
#include "io/serial_driver.h"

#include <algorithm>
#include <cstring>

#include "local/console.h"
#include "platform/bios/serial_service.h"
#include "platform/host/idle.h"
#include "platform/host/wire/line_state.h"
#include "platform/machine/cpu.h"
#include "platform/machine/port_io.h"
#include "state/hooks.h"
#include "state/keys.h"
#include "util/datetime.h"

namespace {

// The driver keeps its own copy of the 8250 and 8259 registers and bits, as a
// driver written against the datasheets would: it reaches the chips only through
// inPort and outPort, never through the machine's models.

// 8250 registers, as offsets from the UART's base address.
constexpr std::uint16_t UART_DATA = 0;  // RBR on read, THR on write
constexpr std::uint16_t UART_IER = 1;
constexpr std::uint16_t UART_IIR = 2;
constexpr std::uint16_t UART_LCR = 3;
constexpr std::uint16_t UART_MCR = 4;
constexpr std::uint16_t UART_LSR = 5;
constexpr std::uint16_t UART_MSR = 6;

constexpr std::uint8_t IER_NONE = 0x00;
constexpr std::uint8_t IER_RX_AND_THRE = 0x03;
constexpr std::uint8_t IIR_NONE_PENDING = 0x01;
constexpr std::uint8_t IIR_ID_MASK = 0x06;
constexpr std::uint8_t IIR_THR_EMPTY = 0x02;
constexpr std::uint8_t IIR_DATA_RECEIVED = 0x04;
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_OUT2 = 0x08;
// The BIOS status hands out the same line and modem status bits.
constexpr std::uint8_t LSR_DATA_READY = 0x01;
constexpr std::uint8_t LSR_THR_EMPTY = 0x20;
constexpr std::uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
constexpr std::uint8_t MSR_DCD = 0x80;

constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint16_t PIC_MASK = 0x21;
constexpr std::uint8_t PIC_EOI = 0x20;

constexpr std::uint16_t NO_UART = 0xFFFF;

constexpr std::uint8_t SEVEN_BITS = 0x7F;
constexpr std::size_t TEXT_CAPACITY = 255;
constexpr auto RING_FULL = static_cast<std::int16_t>(RING_SIZE);
constexpr double FLUSH_GIVE_UP_SECONDS = 5;
constexpr double CLOSE_SETTLE_MS = 250;

struct PortLayout {
    std::int16_t port;
    std::uint16_t uartBase;
    std::uint8_t irqVector;
    std::uint8_t irqMask;  // the IRQ's bit in the controller's mask register
};

constexpr std::uint16_t COM1_UART = 0x3F8;
constexpr std::uint16_t COM2_UART = 0x2F8;
constexpr std::uint8_t IRQ4_VECTOR = 0x0C;
constexpr std::uint8_t IRQ3_VECTOR = 0x0B;
constexpr std::uint8_t IRQ4_MASK_BIT = 0x10;
constexpr std::uint8_t IRQ3_MASK_BIT = 0x08;

// COM1 (IRQ 4) also serves the "no port" number -1.
constexpr PortLayout PORT_LAYOUTS[] = {
    {-1, COM1_UART, IRQ4_VECTOR, IRQ4_MASK_BIT},
    {0, COM1_UART, IRQ4_VECTOR, IRQ4_MASK_BIT},
    {1, COM2_UART, IRQ3_VECTOR, IRQ3_MASK_BIT},
};

bool isLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// An unknown port number before any known one leaves no address: FFFFh plus an
// offset would wrap onto other hardware.
bool haveUart() { return g.io.uartBase != NO_UART; }

std::uint8_t readUart(std::uint16_t offset) {
    return platform::inPort(static_cast<std::uint16_t>(g.io.uartBase + offset));
}

void writeUart(std::uint16_t offset, std::uint8_t value) {
    platform::outPort(static_cast<std::uint16_t>(g.io.uartBase + offset), value);
}

// Clears the flag for a scope and puts back what was there: the main flow gets its
// interrupts back, the handler keeps them off.
class InterruptsOff {
public:
    InterruptsOff() : wasOn_(platform::interruptsEnabled()) { platform::disableInterrupts(); }
    ~InterruptsOff() {
        if (wasOn_) platform::enableInterrupts();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool wasOn_;
};

// ---- BIOS driver ----

// One look at the BIOS service: a waiting byte goes into rxRing as received.
// Returns the status it looked at.
platform::SerialStatus pollBios() {
    auto& io = g.io;
    const platform::SerialStatus status = platform::biosSerialStatus(io.currentPort);
    if (status.line & LSR_DATA_READY) {
        const std::uint8_t b = platform::biosSerialReceive(io.currentPort);
        if (io.rxRing.count < RING_FULL) ringPut(io.rxRing, b);
    }
    return status;
}

bool biosCarrier() {
    // Asked at every line end: when nothing came, the poll's own status is the
    // latest, and a second look would only ask the line again for nothing.
    const platform::SerialStatus status = pollBios();
    if (!(status.line & LSR_DATA_READY)) return status.modem & MSR_DCD;
    return platform::biosSerialStatus(g.io.currentPort).modem & MSR_DCD;
}

bool biosCharAvailable() {
    pollBios();
    return g.io.rxRing.count > 0;
}

std::uint8_t biosReadChar() {
    // Waiting for the caller must not keep a processor busy.
    while (!biosCharAvailable() && biosCarrier()) giveUpTimeSlice();
    if (g.io.rxRing.count == 0) return CARRIER_LOST_KEY;
    return ringTake(g.io.rxRing);
}

void biosWriteString(std::string_view text) {
    auto& io = g.io;
    if (!io.hostEcho) {
        platform::biosSerialSendRun(io.currentPort, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return;
    }
    int escapeLength = 0;  // bytes of the escape sequence the host has echoed so far
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        platform::biosSerialSend(io.currentPort, b);
        if (!io.hostEcho) continue;
        if (b == KEY_ESC) {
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

// ---- interrupt driver ----

void transmitNext() {
    auto& io = g.io;
    // The handler and the main flow both come here; the second entry leaves the
    // byte to the next kick or interrupt.
    if (io.transmitGuard) return;
    io.transmitGuard = true;
    if (readUart(UART_LSR) & LSR_THR_EMPTY) {
        if (io.txRing.count == 0 || io.outputPaused) {
            io.txActive = false;
        } else {
            // What the queue holds in one piece goes as one string output; the
            // UART stops it where a byte would have to wait or a received byte
            // wants the handler, and the byte left over goes the usual way.
            auto& ring = io.txRing;
            const auto at = static_cast<std::size_t>(ring.nextOut);
            const std::size_t piece = std::min(static_cast<std::size_t>(ring.count), RING_SIZE + 1 - at);
            const std::size_t sent =
                platform::outPortRun(static_cast<std::uint16_t>(io.uartBase + UART_DATA), &ring.data[at], piece);
            if (sent == 0) {
                writeUart(UART_DATA, ringTake(ring));
            } else {
                ring.nextOut = at + sent > RING_SIZE ? 1 : static_cast<std::int16_t>(at + sent);
                ring.count = static_cast<std::int16_t>(ring.count - static_cast<std::int16_t>(sent));
            }
            io.txActive = true;
        }
    }
    io.transmitGuard = false;
}

void kickTransmitter() {
    auto& io = g.io;
    if (io.txRing.count == 0 || g.host.localCaller || !haveUart()) return;
    // The receive interrupt's Ctrl-K empties txRing; it must not land in the middle
    // of the main flow's take.
    InterruptsOff off;
    // An interrupt was expected, yet the holding register is empty: it was missed.
    if (!io.txActive || (readUart(UART_LSR) & LSR_THR_EMPTY)) transmitNext();
}

void resumeOutput() {
    g.io.outputPaused = false;
    kickTransmitter();
}

void receiveByte() {
    auto& io = g.io;
    if (!(readUart(UART_LSR) & LSR_DATA_READY)) return;
    const std::uint8_t b = readUart(UART_DATA);
    if (io.outputPaused) {
        resumeOutput();  // any byte resumes, and is not a key
    } else if (b == io.xoffChar) {
        io.outputPaused = true;
    } else if (b == KEY_CTRL_K) {
        callAbortOutput();
    } else if (b == CARRIER_LOST_KEY) {
        // Dropped: readChar's answer to a lost carrier must not be mistaken for a key.
    } else if (io.rxRing.count < RING_FULL) {
        ringPut(io.rxRing, b);
    }
}

void serialInterrupt() {
    for (;;) {
        const std::uint8_t id = readUart(UART_IIR);
        if (id & IIR_NONE_PENDING) break;
        switch (id & IIR_ID_MASK) {
            case IIR_THR_EMPTY: transmitNext(); break;
            case IIR_DATA_RECEIVED: receiveByte(); break;
            // Conditions never enabled; reading their status clears them, so the
            // loop cannot stick on one.
            case IIR_LINE_STATUS: readUart(UART_LSR); break;
            default: readUart(UART_MSR); break;
        }
    }
    platform::outPort(PIC_COMMAND, PIC_EOI);
}

bool uartCarrier() { return haveUart() && (readUart(UART_MSR) & MSR_DCD); }

bool uartCharAvailable() {
    kickTransmitter();
    return g.io.rxRing.count > 0;
}

std::uint8_t uartReadChar() {
    auto& io = g.io;
    for (;;) {
        if (uartCharAvailable()) {
            platform::disableInterrupts();
            std::uint8_t b = ringTake(io.rxRing);
            platform::enableInterrupts();
            if (g.host.sevenBitLink) b &= SEVEN_BITS;
            return b;
        }
        giveUpTimeSlice();
        if (!uartCarrier()) {
            resumeOutput();
            return CARRIER_LOST_KEY;
        }
    }
}

std::size_t txRoom() { return RING_SIZE - static_cast<std::size_t>(g.io.txRing.count); }

void queueText(std::string_view text) {
    auto& io = g.io;
    while (txRoom() < text.size()) {
        const std::int16_t before = io.txRing.count;
        platform::enableInterrupts();
        giveUpTimeSlice();
        kickTransmitter();
        // A caller who paused output and hung up would hold the door here for ever:
        // once nobody is there, wait only while the queue still drains, then drop
        // the text.
        if (g.host.localCaller || !uartCarrier()) {
            resumeOutput();
            if (io.txRing.count >= before && txRoom() < text.size()) return;
        }
    }
    if (text.empty()) return kickTransmitter();
    // Each byte goes in with interrupts off. Only the first can meet an interrupt
    // already due; the handler leaves none pending, so the rest go in as one copy.
    platform::disableInterrupts();
    ringPut(io.txRing, static_cast<std::uint8_t>(text.front()));
    platform::enableInterrupts();
    platform::disableInterrupts();
    ringPutAll(io.txRing, text.substr(1));
    platform::enableInterrupts();
    kickTransmitter();
}

void uartFlushOutput() {
    auto& io = g.io;
    if (io.txRing.count == 0) return;
    std::int16_t noted = io.txRing.count;
    double since = secondsSinceMidnight();
    for (;;) {
        giveUpTimeSlice();
        const double now = secondsSinceMidnight();
        // Midnight passed: count the five seconds afresh.
        if (io.txRing.count < noted || now < since) {
            noted = io.txRing.count;
            since = now;
        }
        kickTransmitter();
        if (!uartCarrier()) resumeOutput();  // a caller who paused and hung up does not hold the door
        if (io.txRing.count == 0 && !io.txActive) return;
        if (now - since > FLUSH_GIVE_UP_SECONDS) return;  // what remains stays queued
    }
}

void openUart() {
    auto& io = g.io;
    // The handler goes in before the UART's interrupt is connected and unmasked.
    io.savedVector = platform::getInterruptVector(io.irqVector);
    platform::setInterruptVector(io.irqVector, serialInterrupt);
    platform::disableInterrupts();
    writeUart(UART_LCR, readUart(UART_LCR));  // the speed and framing stay PCBoard's
    writeUart(UART_MCR, static_cast<std::uint8_t>(readUart(UART_MCR) | MCR_OUT2));
    writeUart(UART_IER, IER_RX_AND_THRE);
    platform::outPort(PIC_MASK, static_cast<std::uint8_t>(platform::inPort(PIC_MASK) & ~io.irqMask));
    platform::enableInterrupts();
    platform::disableInterrupts();
    ringReset(io.rxRing);  // what arrived during the set-up is dropped
    platform::enableInterrupts();
}

void closeUart() {
    auto& io = g.io;
    if (!haveUart() || io.savedVector == nullptr) return;
    uartFlushOutput();
    platform::disableInterrupts();
    writeUart(UART_IER, IER_NONE);
    writeUart(UART_MCR, static_cast<std::uint8_t>(readUart(UART_MCR) & ~MCR_OUT2));
    platform::outPort(PIC_MASK, static_cast<std::uint8_t>(platform::inPort(PIC_MASK) | io.irqMask));
    platform::enableInterrupts();
    if (modemPausesNeeded()) delayMs(CLOSE_SETTLE_MS);
    platform::disableInterrupts();
    platform::setInterruptVector(io.irqVector, io.savedVector);
    platform::enableInterrupts();
    io.savedVector = nullptr;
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
    r.nextIn = r.nextIn >= RING_FULL ? 1 : static_cast<std::int16_t>(r.nextIn + 1);
}

void ringPutAll(RingBuffer& r, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto at = static_cast<std::size_t>(r.nextIn);
        const std::size_t piece = std::min(bytes.size(), RING_SIZE + 1 - at);
        std::memcpy(&r.data[at], bytes.data(), piece);
        r.count = static_cast<std::int16_t>(r.count + static_cast<std::int16_t>(piece));
        r.nextIn = at + piece > RING_SIZE ? 1 : static_cast<std::int16_t>(at + piece);
        bytes.remove_prefix(piece);
    }
}

std::uint8_t ringTake(RingBuffer& r) {
    const std::uint8_t b = r.data[static_cast<std::size_t>(r.nextOut)];
    r.nextOut = r.nextOut >= RING_FULL ? 1 : static_cast<std::int16_t>(r.nextOut + 1);
    --r.count;
    return b;
}

void selectPort(std::int16_t n) {
    auto& io = g.io;
    // "No port" answers at COM1 under the BIOS too, as under the UART driver,
    // whose table maps it there.
    io.currentPort = n < 0 ? 0 : n;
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

void openPort() {
    auto& io = g.io;
    io.portOpened = true;
    // A second open takes the handler off first, so the saved vector stays the one
    // that was there before the driver.
    if (!io.useBios) closeUart();
    selectPort(g.host.comPortIndex);
    if (io.useBios) return;
    // No UART address to drive: the BIOS service is asked for the port instead.
    if (!haveUart()) {
        io.useBios = true;
        return;
    }
    openUart();
}

void closePort() {
    if (!g.io.useBios) closeUart();
    g.io.useBios = true;
}

namespace {

// The line has passed on every byte sent (LSR bit 6; the BIOS status shows the same).
bool transmitterEmpty() {
    const std::uint8_t lsr =
        g.io.useBios ? platform::biosSerialStatus(g.io.currentPort).line : readUart(UART_LSR);
    return (lsr & LSR_TRANSMITTER_EMPTY) != 0;
}

// Until the caller has received what was sent, under either driver: at most five
// seconds, and not for a caller who is gone.
void waitForTransmitter() {
    if (g.host.localCaller || !haveUart()) return;
    double since = secondsSinceMidnight();
    while (!transmitterEmpty() && carrierDetect()) {
        // A slice of no length hands the queued bytes over; only a line that cannot
        // take them all yet makes the door wait for it.
        platform::releaseTimeSlice(0);
        if (transmitterEmpty()) return;
        giveUpTimeSlice();
        const double now = secondsSinceMidnight();
        if (now < since) since = now;  // midnight passed
        if (now - since > FLUSH_GIVE_UP_SECONDS) return;
    }
}

}  // namespace

void flushOutput() {
    if (!g.io.useBios) uartFlushOutput();
    waitForTransmitter();
}

bool carrierDetect() { return g.io.useBios ? biosCarrier() : uartCarrier(); }

bool charAvailable() { return g.io.useBios ? biosCharAvailable() : uartCharAvailable(); }

std::uint8_t readChar() { return g.io.useBios ? biosReadChar() : uartReadChar(); }

void writeString(std::string_view text) {
    g.io.xoffChar = KEY_CTRL_S;
    text = text.substr(0, TEXT_CAPACITY);
    if (g.io.useBios) biosWriteString(text);
    else queueText(text);
}

// DTR and RTS go through the UART's registers under either driver.
void lowerDtr() {
    if (g.host.localCaller || !haveUart()) return;
    writeUart(UART_MCR, static_cast<std::uint8_t>(readUart(UART_MCR) & ~MCR_DTR));
}

void raiseDtr() {
    if (g.host.localCaller || !haveUart()) return;
    writeUart(UART_MCR, static_cast<std::uint8_t>(readUart(UART_MCR) | MCR_DTR | MCR_RTS));
}

bool lineGoneForGood() { return platform::lineState(g.io.currentPort).goneForGood; }

bool modemPausesNeeded() {
    const platform::LineState line = platform::lineState(g.io.currentPort);
    return line.modem || !line.goneForGood;
}
