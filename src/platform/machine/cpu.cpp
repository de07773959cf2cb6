#include "platform/machine/cpu.h"

#include <array>

#include "platform/machine/pic8259.h"

namespace platform {

namespace detail {
bool interruptFlag = true;
}

namespace {

using detail::interruptFlag;

// What a vector holds before anyone sets it: a return from interrupt.
void ignoreInterrupt() {}

constexpr auto ALL_IGNORED = [] {
    std::array<InterruptHandler, VECTOR_COUNT> table{};
    for (auto& v : table) v = &ignoreInterrupt;
    return table;
}();

std::array<InterruptHandler, VECTOR_COUNT> vectors = ALL_IGNORED;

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
    vectors = ALL_IGNORED;
}

}  // namespace platform
