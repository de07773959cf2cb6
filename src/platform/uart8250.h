// An 8250 UART: its registers and the bits they mean. The serial line is the wire
// attached to it; the model adds no buffer of its own: RBR holds one received byte
// and takes the next from the wire only once it has been read, THR holds one byte
// until the wire's send buffer has room for it. Speed and framing are kept in the
// registers but do not pace anything.
#pragma once

#include <cstdint>

#include "platform/pic8259.h"
#include "platform/wire.h"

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
    Uart8250() { reset(); }

    // Power-up registers (modem outputs low, interrupts off); the wire stays, and
    // is not told: the call it carries was set up before this program ran.
    void reset();
    // The line; nullptr leaves the port unconnected: no carrier, output lost.
    void attach(Wire* wire);
    Wire* wire() const { return wire_; }
    // The interrupt output goes to this controller input.
    void connectIrq(Pic8259* pic, int irq);

    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);

    // The line side's step at an interrupt window: take a waiting byte into an
    // empty RBR, move THR on when the wire has room, sample the modem lines.
    void service();

    // The chip's interrupt output, before the OUT2 gate.
    bool interruptPending() const { return interruptId() != IIR_NONE; }
    // What reaches the controller: pending and gated through by OUT2.
    bool irqLine() const { return irqLevel_; }
    // RBR is empty and the line is connected: a byte from the wire can be taken.
    bool canReceive() const { return !(lsr_ & LSR_DATA_READY) && !(mcr_ & MCR_LOOP) && wire_; }
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << BYTE_BITS)); }

private:
    std::uint8_t interruptId() const;
    void refill();
    void transmit();
    void sampleModem();
    void updateIrq();
    bool dlab() const { return (lcr_ & LCR_DLAB) != 0; }
    bool loop() const { return (mcr_ & MCR_LOOP) != 0; }
    static constexpr int BYTE_BITS = 8;

    Wire* wire_ = nullptr;
    Pic8259* pic_ = nullptr;
    int irq_ = -1;
    bool irqLevel_ = false;

    std::uint8_t rbr_ = 0;
    std::uint8_t thr_ = 0;
    std::uint8_t ier_ = 0;
    std::uint8_t lcr_ = 0;
    std::uint8_t mcr_ = 0;
    std::uint8_t lsr_ = 0;
    std::uint8_t msr_ = 0;
    std::uint8_t scr_ = 0;
    std::uint8_t dll_ = 0;
    std::uint8_t dlm_ = 0;
    // The THRE interrupt: raised when THR empties (or ETBEI is turned on while it
    // is empty), cleared by an IIR read that reports it or a THR write.
    bool thrInterrupt_ = false;
};

}  // namespace platform
