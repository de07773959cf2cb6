// The PC's hardware models: the CPU's interrupt flag and vectors, the 8259, the two
// 8250s behind their ports, the text screen and the keyboard buffer.
#pragma once

namespace platform {

// Every model as at power-up: flag set, bare vectors, controller and UARTs in their
// reset state (a UART keeps the wire plugged into it), blank screen, no keys.
void resetHardware();

}  // namespace platform
