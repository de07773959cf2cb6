#include "platform/machine/uart8250.h"

namespace platform {

namespace {

constexpr std::uint8_t NO_REGISTER = 0xFF;

}  // namespace

void Uart8250::reset() {
    rbr_ = 0;
    thr_ = 0;
    ier_ = 0;
    lcr_ = UART_HOST_LCR;
    mcr_ = 0;
    lsr_ = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
    scr_ = 0;
    dll_ = static_cast<std::uint8_t>(UART_HOST_DIVISOR);
    dlm_ = static_cast<std::uint8_t>(UART_HOST_DIVISOR >> BYTE_BITS);
    thrInterrupt_ = false;
    msr_ = 0;
    sampleModem();
    msr_ &= static_cast<std::uint8_t>(~MSR_DELTAS);  // a fresh chip has seen no change
    updateIrq();
}

void Uart8250::attach(Wire* wire) {
    wire_ = wire;
    sampleModem();
    updateIrq();
}

void Uart8250::connectIrq(Pic8259* pic, int irq) {
    if (pic_ && irqLevel_) pic_->setLine(irq_, false);
    pic_ = pic;
    irq_ = irq;
    irqBit_ = bitOfIrq(irq);
    irqLevel_ = false;
    updateIrq();
}

std::uint8_t Uart8250::readOther(int reg) {
    std::uint8_t value = 0;
    switch (reg) {
    case UART_RBR:
        if (dlab()) return dll_;
        value = rbr_;  // an empty RBR reads its last byte again, as the chip does
        lsr_ &= static_cast<std::uint8_t>(~LSR_DATA_READY);
        refill();
        break;
    case UART_IER:
        return dlab() ? dlm_ : ier_;
    case UART_IIR:
        return readInterruptId();
    case UART_LCR:
        return lcr_;
    case UART_MCR:
        return mcr_;
    case UART_LSR:
        return readLineStatus();
    case UART_MSR:
        sampleModem();
        value = msr_;
        msr_ &= static_cast<std::uint8_t>(~MSR_DELTAS);
        break;
    case UART_SCR:
        return scr_;
    default:
        return NO_REGISTER;
    }
    updateIrq();
    return value;
}

void Uart8250::writeOther(int reg, std::uint8_t value) {
    switch (reg) {
    case UART_THR:
        if (dlab()) {
            dll_ = value;
            return;
        }
        writeHolding(value);
        return;
    case UART_IER: {
        if (dlab()) {
            dlm_ = value;
            return;
        }
        const bool thrWasEnabled = (ier_ & IER_THR_EMPTY) != 0;
        ier_ = value & IER_BITS;
        if (!thrWasEnabled && (ier_ & IER_THR_EMPTY) && (lsr_ & LSR_THR_EMPTY)) thrInterrupt_ = true;
        break;
    }
    case UART_LCR:
        lcr_ = value;
        return;
    case UART_MCR: {
        // Loopback forces the modem outputs inactive: the wire sees DTR and RTS low.
        auto lineOut = [](std::uint8_t mcr, std::uint8_t bit) { return (mcr & bit) && !(mcr & MCR_LOOP); };
        const std::uint8_t old = mcr_;
        mcr_ = value & MCR_BITS;
        // Only changes reach the wire, so one attached while DTR reads low is not hung up.
        if (wire_) {
            if (lineOut(old, MCR_DTR) != lineOut(mcr_, MCR_DTR)) wire_->setDtr(lineOut(mcr_, MCR_DTR));
            if (lineOut(old, MCR_RTS) != lineOut(mcr_, MCR_RTS)) wire_->setRts(lineOut(mcr_, MCR_RTS));
        }
        sampleModem();
        transmit();
        refill();
        break;
    }
    case UART_SCR:
        scr_ = value;
        return;
    default:
        return;  // IIR, LSR and MSR take no writes here
    }
    updateIrq();
}

std::size_t Uart8250::writeHoldingRun(const std::uint8_t* bytes, std::size_t count) {
    if (dlab() || loop() || !wire_) return 0;
    std::size_t sent = 0;
    while (sent < count) {
        // The LSR read before each byte: the line side answers now.
        refill();
        transmit();
        if (!(lsr_ & LSR_THR_EMPTY) || (activeConditions() & ~IER_THR_EMPTY)) break;
        const std::size_t taken = wire_->trySendRun(bytes + sent, count - sent);
        if (taken == 0) break;
        sent += taken;
    }
    if (sent != 0) {
        thr_ = bytes[sent - 1];
        lsr_ |= LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
        thrInterrupt_ = true;
        lsr_ &= static_cast<std::uint8_t>(~LSR_ERRORS);
    }
    updateIrq();
    return sent;
}

void Uart8250::service() {
    refill();
    transmit();
    sampleModem();
    updateIrq();
}

void Uart8250::transmitLooped() {
    // The transmitter feeds the receiver; a byte not yet read is overrun.
    if (lsr_ & LSR_DATA_READY) lsr_ |= LSR_OVERRUN;
    rbr_ = thr_;
    lsr_ |= LSR_DATA_READY;
}

void Uart8250::sampleModem() {
    std::uint8_t inputs = 0;
    if (loop()) {
        if (mcr_ & MCR_RTS) inputs |= MSR_CTS;
        if (mcr_ & MCR_DTR) inputs |= MSR_DSR;
        if (mcr_ & MCR_OUT1) inputs |= MSR_RING;
        if (mcr_ & MCR_OUT2) inputs |= MSR_DCD;
    } else if (wire_) {
        // A wire is a modem that is powered and ready; only carrier comes and goes.
        inputs = MSR_CTS | MSR_DSR;
        if (wire_->carrier()) inputs |= MSR_DCD;
    }
    const std::uint8_t before = msr_;
    const std::uint8_t changed = static_cast<std::uint8_t>((before ^ inputs) & ~MSR_DELTAS);
    std::uint8_t deltas = before & MSR_DELTAS;
    if (changed & MSR_CTS) deltas |= MSR_DELTA_CTS;
    if (changed & MSR_DSR) deltas |= MSR_DELTA_DSR;
    if (changed & MSR_DCD) deltas |= MSR_DELTA_DCD;
    if ((changed & MSR_RING) && !(inputs & MSR_RING)) deltas |= MSR_RING_ENDED;
    msr_ = static_cast<std::uint8_t>(inputs | deltas);
}

}  // namespace platform
