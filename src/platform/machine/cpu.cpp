#include "platform/machine/cpu.h"

#include <array>

#include "platform/machine/pic8259.h"
#include "platform/machine/port_io.h"

namespace platform {

namespace detail {
bool interruptFlag = true;
}

namespace {

using detail::interruptFlag;
std::array<InterruptHandler, VECTOR_COUNT> vectors{};

void ignoreInterrupt() {}

// What the BIOS puts on the hardware vectors: an IRQ nobody claimed is ended, so
// it does not hold back the controller for good.
void unclaimedIrq() { outPort(PIC_COMMAND_PORT, PIC_EOI); }

void installDefaultVectors() {
    vectors.fill(&ignoreInterrupt);
    for (int irq = 0; irq < PIC_LINE_COUNT; ++irq) vectors[PIC_BIOS_VECTOR_BASE + irq] = &unclaimedIrq;
}

[[maybe_unused]] const bool vectorsInstalled = [] {
    installDefaultVectors();
    return true;
}();

}  // namespace

InterruptHandler getInterruptVector(std::uint8_t vector) { return vectors[vector]; }

void setInterruptVector(std::uint8_t vector, InterruptHandler handler) {
    vectors[vector] = handler ? handler : &ignoreInterrupt;
}

// The controller's in-service state is what keeps this from re-entering: a window
// reached inside a handler delivers nothing unless the handler set the flag, and
// then only an IRQ of higher priority than the one in service.
void interruptWindowNow() {
    Pic8259& controller = pic();
    while (interruptFlag) {
        const int irq = controller.acknowledge();
        if (irq < 0) return;
        interruptFlag = false;
        vectors[static_cast<std::uint8_t>(controller.vectorBase() + irq)]();
        interruptFlag = true;  // the return from interrupt restores the flag
    }
}

void resetCpu() {
    interruptFlag = true;
    installDefaultVectors();
}

}  // namespace platform
