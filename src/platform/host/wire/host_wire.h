// A wire as the host carries it: besides what the UART sees, the descriptors the
// time-slice release waits on for it.
#pragma once

#include "platform/machine/wire.h"

namespace platform {

// Where a line is on the host, for the wait: -1 where it has no descriptor.
struct LineDescriptors {
    int input = -1;              // readable when the caller has sent something
    int output = -1;             // differs from input only where they are two (stdio)
    bool outputPending = false;  // queued output waits for the host to take more
    bool dcdAsked = false;       // the carrier shows only when asked, not on a descriptor
};

class HostWire : public Wire {
public:
    virtual LineDescriptors descriptors() const { return {}; }
    // The release's wait watched the input and it never became readable: nothing
    // came, so the host need not be asked again before the next wait.
    virtual void waitFoundNothing() {}
    // The line cannot come back: a socket or pipe at end of file or in error, a
    // pseudo-terminal hung up, a line the door closed. A modem's DCD drop is not
    // gone for good; the caller may be back a moment later.
    virtual bool goneForGood() const { return false; }
    // A modem may stand behind the line (a serial device with modem-control lines),
    // whose hang-up and off-hook sequences need their delays.
    virtual bool modemBehind() const { return false; }
};

}  // namespace platform
