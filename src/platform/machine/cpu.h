// The processor as the drivers see it: one interrupt flag and a vector table.
// Interrupts are delivered on the one thread at interrupt windows only: port I/O
// while the flag is set, enableInterrupts, the time-slice release and delays. A
// handler runs with the flag clear; the flag comes back as it was when it returns.
#pragma once

#include <cstdint>

#include "platform/machine/pic8259.h"

namespace platform {

using InterruptHandler = void (*)();

constexpr int VECTOR_COUNT = 256;

// An interrupt window: takes every pending hardware interrupt the flag, the
// controller's mask and its in-service state allow, one after another.
void interruptWindowNow();

namespace detail {
// Inline, with the controller's request test: every port access and every byte a
// driver queues passes an interrupt window.
extern bool interruptFlag;
}

inline void disableInterrupts() { detail::interruptFlag = false; }
// Sets the flag, then delivers what is pending (an interrupt window).
inline void enableInterrupts() {
    detail::interruptFlag = true;
    if (pic().requestPending()) interruptWindowNow();
}
inline bool interruptsEnabled() { return detail::interruptFlag; }

// DOS services 35h and 25h. Every vector holds a handler, never null: a bare
// return until someone (the BIOS at power-up, a driver) sets it.
InterruptHandler getInterruptVector(std::uint8_t vector);
void setInterruptVector(std::uint8_t vector, InterruptHandler handler);

// Back to a processor just powered up: flag set, every vector a bare return.
void resetCpu();

}  // namespace platform
