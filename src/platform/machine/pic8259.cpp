#include "platform/machine/pic8259.h"

#include <bit>

namespace platform {

namespace detail {
constinit Pic8259 machinePic;
}

namespace {

constexpr std::uint8_t bitOf(int irq) { return static_cast<std::uint8_t>(1u << irq); }

}  // namespace

void Pic8259::reset() {
    lines_ = 0;
    irr_ = 0;
    isr_ = 0;
    imr_ = PIC_BIOS_MASK;
    vectorBase_ = PIC_BIOS_VECTOR_BASE;
    readIsr_ = false;
    initWordsLeft_ = 0;
    needIcw3_ = false;
    needIcw4_ = false;
}

void Pic8259::writeCommand(std::uint8_t value) {
    if (value & PIC_ICW1) {
        irr_ = 0;
        isr_ = 0;
        imr_ = 0;
        readIsr_ = false;
        needIcw3_ = !(value & PIC_ICW1_SINGLE);
        needIcw4_ = (value & PIC_ICW1_NEED_ICW4) != 0;
        initWordsLeft_ = 1 + (needIcw3_ ? 1 : 0) + (needIcw4_ ? 1 : 0);
        return;
    }
    if ((value & PIC_OCW_SELECT) == PIC_OCW3) {
        if (value & PIC_OCW3_READ_REGISTER) readIsr_ = (value & PIC_OCW3_READ_ISR) != 0;
        return;
    }
    // OCW2; the rotation commands are not modelled.
    const std::uint8_t command = value & PIC_OCW2_COMMAND;
    if (command == PIC_EOI) {
        endOfInterrupt();
    } else if (command == PIC_SPECIFIC_EOI) {
        isr_ &= static_cast<std::uint8_t>(~bitOf(value & PIC_LEVEL_BITS));
    }
}

void Pic8259::writeData(std::uint8_t value) {
    if (initWordsLeft_ > 0) {
        const int total = 1 + (needIcw3_ ? 1 : 0) + (needIcw4_ ? 1 : 0);
        if (initWordsLeft_ == total) vectorBase_ = value & PIC_VECTOR_BITS;  // ICW2
        --initWordsLeft_;  // ICW3 and ICW4 change nothing a single master needs
        return;
    }
    imr_ = value;
}

int Pic8259::acknowledge() {
    // The highest-priority line that is either in service or requesting decides.
    const auto requests = static_cast<std::uint8_t>(irr_ & ~imr_);
    const auto candidates = static_cast<std::uint8_t>(isr_ | requests);
    if (candidates == 0) return -1;
    const int irq = std::countr_zero(candidates);
    const std::uint8_t bit = bitOf(irq);
    if (isr_ & bit) return -1;
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
    return irq;
}

void Pic8259::endOfInterrupt() {
    // Clears the highest-priority bit in service.
    isr_ &= static_cast<std::uint8_t>(isr_ - 1);
}

}  // namespace platform
