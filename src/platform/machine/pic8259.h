// The 8259 interrupt controller of the machine (the master only: IRQ 0-7). Its
// inputs are edge-triggered, as the PC programs them: a line that rises latches a
// request; the request is taken back if the line falls before it is acknowledged.
// Priority is fixed, IRQ 0 highest; an IRQ in service holds back itself and every
// lower one until an end of interrupt.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint16_t PIC_DATA_PORT = 0x21;
constexpr int PIC_LINE_COUNT = 8;

// Command port values.
constexpr std::uint8_t PIC_ICW1 = 0x10;          // starts initialisation
constexpr std::uint8_t PIC_ICW1_NEED_ICW4 = 0x01;
constexpr std::uint8_t PIC_ICW1_SINGLE = 0x02;   // no slave, so no ICW3
constexpr std::uint8_t PIC_OCW3 = 0x08;          // bits 4-3 = 01b
constexpr std::uint8_t PIC_OCW_SELECT = 0x18;    // the bits that tell OCW2 from OCW3 and ICW1
constexpr std::uint8_t PIC_OCW3_READ_REGISTER = 0x02;
constexpr std::uint8_t PIC_OCW3_READ_ISR = 0x01;
constexpr std::uint8_t PIC_OCW2_COMMAND = 0xE0;  // R, SL, EOI
constexpr std::uint8_t PIC_EOI = 0x20;           // non-specific end of interrupt
constexpr std::uint8_t PIC_SPECIFIC_EOI = 0x60;  // | level
constexpr std::uint8_t PIC_LEVEL_BITS = 0x07;
constexpr std::uint8_t PIC_VECTOR_BITS = 0xF8;

// What the BIOS leaves: vectors 08h-0Fh; timer, keyboard, cascade and floppy open,
// the serial lines (IRQ 3, 4) and the rest masked.
constexpr std::uint8_t PIC_BIOS_VECTOR_BASE = 0x08;
constexpr std::uint8_t PIC_BIOS_MASK = 0xB8;

class Pic8259 {
public:
    // Powered up as reset() leaves it; constant, so the machine's controller exists
    // before any code runs and is reached without a guard.
    constexpr Pic8259() = default;
    void reset();

    // A device's output on IRQ line `irq`.
    void setLine(int irq, bool high) {
        if (irq < 0 || irq >= PIC_LINE_COUNT) return;
        setLines(static_cast<std::uint8_t>(1u << irq), high);
    }
    // setLine for a device that holds its line's bit already (the UART, per byte).
    void setLines(std::uint8_t bit, bool high) {
        // A request withdrawn before the acknowledge is lost (no spurious IRQ 7 here).
        if (high) {
            irr_ |= static_cast<std::uint8_t>(bit & ~lines_);
            lines_ |= bit;
        } else {
            irr_ &= static_cast<std::uint8_t>(~bit);
            lines_ &= static_cast<std::uint8_t>(~bit);
        }
    }

    std::uint8_t readCommand() const { return readIsr_ ? isr_ : irr_; }
    void writeCommand(std::uint8_t value);
    std::uint8_t readData() const { return imr_; }
    void writeData(std::uint8_t value);

    // Cheap test for the port-access fast path: some unmasked request waits (it may
    // still be held back by an IRQ in service).
    bool requestPending() const { return (irr_ & ~imr_) != 0; }
    // The CPU's acknowledge: the IRQ to deliver now, moved from request to in
    // service, or -1 when nothing may be delivered.
    int acknowledge();
    std::uint8_t vectorBase() const { return vectorBase_; }

    std::uint8_t irr() const { return irr_; }
    std::uint8_t isr() const { return isr_; }
    std::uint8_t imr() const { return imr_; }

private:
    void endOfInterrupt();

    std::uint8_t lines_ = 0;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t imr_ = PIC_BIOS_MASK;
    std::uint8_t vectorBase_ = PIC_BIOS_VECTOR_BASE;
    bool readIsr_ = false;
    int initWordsLeft_ = 0;    // ICW2..ICW4 still expected on the data port
    bool needIcw3_ = false;
    bool needIcw4_ = false;
};

namespace detail {
extern constinit Pic8259 machinePic;
}

// The machine's controller.
inline Pic8259& pic() { return detail::machinePic; }

}  // namespace platform
