// What the host knows of the caller's line behind a COM port that the UART's modem
// status cannot show: DCD only says "no carrier now", which on a modem may pass.
#pragma once

namespace platform {

struct LineState {
    // No carrier will come back: the wire's line is gone for good, or a SIGHUP said so.
    bool goneForGood = false;
    // A modem may stand behind the line: a serial device with modem-control lines.
    bool modem = false;
};

// The line of port index (0 is COM1); a port without a wire has neither.
LineState lineState(int index);

}  // namespace platform
