// The PC BIOS over the machine: the serial service (INT 14h), the video calls
// (INT 10h), the keyboard service (INT 16h) and the handlers on hardware vectors.
#pragma once

namespace platform {

// What the BIOS leaves at power-up: its handlers on the hardware vectors and
// neither serial port stalled.
void resetBios();

}  // namespace platform
