// An 8250 UART: its registers and the bits they mean. The serial line is the wire
// attached to it; the model adds no buffer of its own: RBR holds one received byte
// and takes the next from the wire only once it has been read, THR holds one byte
// until the wire's send buffer has room for it, and the transmitter counts as empty
// (LSR TEMT) only once the wire has passed every byte on to its host. Speed and
// framing are kept in the registers but do not pace anything.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/pic8259.h"
#include "platform/machine/wire.h"

namespace platform {

// Register offsets from the base address.
constexpr int UART_RBR = 0;  // read; THR when written; DLL with DLAB
constexpr int UART_THR = 0;
constexpr int UART_DLL = 0;
constexpr int UART_IER = 1;  // DLM with DLAB
constexpr int UART_DLM = 1;
constexpr int UART_IIR = 2;
constexpr int UART_LCR = 3;
constexpr int UART_MCR = 4;
constexpr int UART_LSR = 5;
constexpr int UART_MSR = 6;
constexpr int UART_SCR = 7;
constexpr int UART_REGISTER_COUNT = 8;

constexpr std::uint8_t IER_RECEIVED_DATA = 0x01;
constexpr std::uint8_t IER_THR_EMPTY = 0x02;
constexpr std::uint8_t IER_LINE_STATUS = 0x04;
constexpr std::uint8_t IER_MODEM_STATUS = 0x08;
constexpr std::uint8_t IER_BITS = 0x0F;

constexpr std::uint8_t IIR_NONE = 0x01;
constexpr std::uint8_t IIR_MODEM_STATUS = 0x00;
constexpr std::uint8_t IIR_THR_EMPTY = 0x02;
constexpr std::uint8_t IIR_RECEIVED_DATA = 0x04;
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;

constexpr std::uint8_t LCR_WORD_8_BITS = 0x03;
constexpr std::uint8_t LCR_DLAB = 0x80;

constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_OUT1 = 0x04;
constexpr std::uint8_t MCR_OUT2 = 0x08;  // on a PC: connects the interrupt to the IRQ line
constexpr std::uint8_t MCR_LOOP = 0x10;
constexpr std::uint8_t MCR_BITS = 0x1F;

constexpr std::uint8_t LSR_DATA_READY = 0x01;
constexpr std::uint8_t LSR_OVERRUN = 0x02;
constexpr std::uint8_t LSR_PARITY_ERROR = 0x04;
constexpr std::uint8_t LSR_FRAMING_ERROR = 0x08;
constexpr std::uint8_t LSR_BREAK = 0x10;
constexpr std::uint8_t LSR_THR_EMPTY = 0x20;
constexpr std::uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
constexpr std::uint8_t LSR_ERRORS = LSR_OVERRUN | LSR_PARITY_ERROR | LSR_FRAMING_ERROR | LSR_BREAK;

constexpr std::uint8_t MSR_DELTA_CTS = 0x01;
constexpr std::uint8_t MSR_DELTA_DSR = 0x02;
constexpr std::uint8_t MSR_RING_ENDED = 0x04;
constexpr std::uint8_t MSR_DELTA_DCD = 0x08;
constexpr std::uint8_t MSR_CTS = 0x10;
constexpr std::uint8_t MSR_DSR = 0x20;
constexpr std::uint8_t MSR_RING = 0x40;
constexpr std::uint8_t MSR_DCD = 0x80;
constexpr std::uint8_t MSR_DELTAS = 0x0F;

// The framing and speed the host left the port at: 8N1, 9600 bit/s.
constexpr std::uint8_t UART_HOST_LCR = LCR_WORD_8_BITS;
constexpr std::uint16_t UART_HOST_DIVISOR = 12;

class Uart8250 {
public:
    // Power-up registers, as reset() leaves them with no wire; constant, so the
    // machine's ports exist before any code runs.
    constexpr Uart8250() = default;
    // Powered up with its interrupt output on controller input `irq`.
    constexpr Uart8250(Pic8259* pic, int irq) : pic_(pic), irq_(irq), irqBit_(bitOfIrq(irq)) {}

    // Power-up registers (modem outputs low, interrupts off); the wire stays, and
    // is not told: the call it carries was set up before this program ran.
    void reset();
    // The line; nullptr leaves the port unconnected: no carrier, output lost.
    void attach(Wire* wire);
    Wire* wire() const { return wire_; }
    // The interrupt output goes to this controller input.
    void connectIrq(Pic8259* pic, int irq);

    // The registers a driver reaches for every byte are decoded here, inline.
    std::uint8_t read(int reg) {
        if (reg == UART_LSR) return readLineStatus();
        if (reg == UART_IIR) return readInterruptId();
        return readOther(reg);
    }
    void write(int reg, std::uint8_t value) {
        if (reg == UART_THR && !dlab())
            writeHolding(value);
        else
            writeOther(reg, value);
    }

    // A run of THR writes, each made as a driver makes it after LSR shows THR
    // empty: the bytes go to the wire while it takes them at once and no other
    // enabled condition (a received byte) is pending. Returns how many went; the
    // rest is for single writes, which know how to wait and what a full line does.
    std::size_t writeHoldingRun(const std::uint8_t* bytes, std::size_t count);

    // The line side's step at an interrupt window: take a waiting byte into an
    // empty RBR, move THR on when the wire has room, sample the modem lines.
    void service();

    // The chip's interrupt output, before the OUT2 gate.
    bool interruptPending() const { return activeConditions() != 0; }
    // What reaches the controller: pending and gated through by OUT2.
    bool irqLine() const { return irqLevel_; }
    // RBR is empty and the line is connected: a byte from the wire can be taken.
    bool canReceive() const { return !(lsr_ & LSR_DATA_READY) && !(mcr_ & MCR_LOOP) && wire_; }
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << BYTE_BITS)); }

private:
    std::uint8_t readOther(int reg);
    void writeOther(int reg, std::uint8_t value);
    // Each access leaves irqLevel_ matching the registers, so one that changed none
    // of them (the usual LSR and IIR reads) need not work it out again.
    std::uint8_t readLineStatus() {
        // Asked directly, the line side answers now: a polling reader sees the
        // wire's next byte and a writer sees the room the wire has made.
        const std::uint8_t before = lsr_;
        refill();
        transmit();
        std::uint8_t value = lsr_;
        // The transmitter is empty once the line has passed every byte on.
        if ((value & LSR_TRANSMITTER_EMPTY) && wire_ && !loop() && !wire_->drained())
            value &= static_cast<std::uint8_t>(~LSR_TRANSMITTER_EMPTY);
        lsr_ &= static_cast<std::uint8_t>(~LSR_ERRORS);
        // THR moving on also shows in LSR.
        if (lsr_ != before) updateIrq();
        return value;
    }
    std::uint8_t readInterruptId() {
        const std::uint8_t active = activeConditions();
        const std::uint8_t value = ID_OF[active];
        if (value == IIR_THR_EMPTY) {
            thrInterrupt_ = false;
            setIrqLevel(irqGateOpen() && (active & ~IER_THR_EMPTY) != 0);
        }
        return value;
    }
    void writeHolding(std::uint8_t value) {
        // A byte written over a full THR replaces it, as on the chip.
        thr_ = value;
        lsr_ &= static_cast<std::uint8_t>(~(LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY));
        thrInterrupt_ = false;
        transmitHeld();
        updateIrq();
    }

    // The enabled conditions that hold, as IER bits; from tables, since this is
    // asked several times for every byte sent or received.
    std::uint8_t activeConditions() const {
        return ier_ & static_cast<std::uint8_t>(LSR_CONDITIONS[lsr_] | MSR_CONDITIONS[msr_] |
                                                (thrInterrupt_ ? IER_THR_EMPTY : 0));
    }
    static constexpr auto LSR_CONDITIONS = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned v = 0; v < t.size(); ++v)
            t[v] = static_cast<std::uint8_t>(((v & LSR_DATA_READY) ? IER_RECEIVED_DATA : 0) |
                                             ((v & LSR_ERRORS) ? IER_LINE_STATUS : 0));
        return t;
    }();
    static constexpr auto MSR_CONDITIONS = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned v = 0; v < t.size(); ++v) t[v] = (v & MSR_DELTAS) ? IER_MODEM_STATUS : 0;
        return t;
    }();
    // By priority: line status, received data, THR empty, modem status.
    static constexpr std::uint8_t ID_OF[IER_BITS + 1] = {
        IIR_NONE,         IIR_RECEIVED_DATA, IIR_THR_EMPTY,   IIR_RECEIVED_DATA,
        IIR_LINE_STATUS,  IIR_LINE_STATUS,   IIR_LINE_STATUS, IIR_LINE_STATUS,
        IIR_MODEM_STATUS, IIR_RECEIVED_DATA, IIR_THR_EMPTY,   IIR_RECEIVED_DATA,
        IIR_LINE_STATUS,  IIR_LINE_STATUS,   IIR_LINE_STATUS, IIR_LINE_STATUS,
    };
    std::uint8_t interruptId() const { return ID_OF[activeConditions()]; }
    void refill() {
        if (!canReceive()) return;
        std::uint8_t b = 0;
        if (wire_->receiveByte(b)) {
            rbr_ = b;
            lsr_ |= LSR_DATA_READY;
        }
    }
    void transmit() {
        if (lsr_ & LSR_THR_EMPTY) return;
        transmitHeld();
    }
    void transmitHeld() {
        if (loop()) {
            transmitLooped();
        } else if (wire_ && !wire_->trySend(thr_) && wire_->carrier()) {
            return;  // the wire is full: THR keeps the byte
        }
        // Sent, or no one is on the line and the modem drops the byte.
        lsr_ |= LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
        thrInterrupt_ = true;
    }
    void transmitLooped();
    void sampleModem();
    // In loopback OUT2 is forced inactive, which closes the PC's IRQ gate.
    bool irqGateOpen() const { return (mcr_ & (MCR_OUT2 | MCR_LOOP)) == MCR_OUT2; }
    void updateIrq() { setIrqLevel(irqGateOpen() && activeConditions() != 0); }
    void setIrqLevel(bool level) {
        if (level == irqLevel_) return;
        irqLevel_ = level;
        if (pic_) pic_->setLines(irqBit_, level);
    }
    bool dlab() const { return (lcr_ & LCR_DLAB) != 0; }
    bool loop() const { return (mcr_ & MCR_LOOP) != 0; }
    static constexpr int BYTE_BITS = 8;

    static constexpr std::uint8_t bitOfIrq(int irq) {
        return irq >= 0 && irq < PIC_LINE_COUNT ? static_cast<std::uint8_t>(1u << irq) : 0;
    }

    Wire* wire_ = nullptr;
    Pic8259* pic_ = nullptr;
    int irq_ = -1;
    std::uint8_t irqBit_ = 0;  // irq_'s bit at the controller; 0 for none
    bool irqLevel_ = false;

    std::uint8_t rbr_ = 0;
    std::uint8_t thr_ = 0;
    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = UART_HOST_LCR;
    std::uint8_t mcr_ = 0;
    std::uint8_t lsr_ = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
    std::uint8_t msr_ = 0;
    std::uint8_t scr_ = 0;
    std::uint8_t dll_ = static_cast<std::uint8_t>(UART_HOST_DIVISOR);
    std::uint8_t dlm_ = static_cast<std::uint8_t>(UART_HOST_DIVISOR >> BYTE_BITS);
    // The THRE interrupt: raised when THR empties (or ETBEI is turned on while it
    // is empty), cleared by an IIR read that reports it or a THR write.
    bool thrInterrupt_ = false;
};

}  // namespace platform
