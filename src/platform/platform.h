// The PC and DOS that the code above believes it runs on: the hardware models
// (machine/), the host beneath them (host/), and the BIOS and DOS over both.
#pragma once

namespace platform {

// The whole machine as just switched on, for the process's start and for tests:
// wires unplugged, terminal headless, the node folder let go, nothing waited on,
// hardware and BIOS at power-up, DOS with only its standard handles, the ANSI
// driver and the run time fresh. The clock is left alone (tests choose their own).
void resetMachine();

}  // namespace platform
