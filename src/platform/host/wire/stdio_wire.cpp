// stdio: the caller on the door's standard input and output, as a BBS that runs
// its doors on a socket or pseudo-terminal hands the call over.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

class StdioWire final : public DescriptorWire {
public:
    StdioWire(const HeldDescriptor& input, const HeldDescriptor& output)
        : DescriptorWire(input, output, false, "standard input and output", "stdin/stdout") {}
};

// Puts back what holdDescriptor changed, for a failure half-way.
void unhold(HeldDescriptor& held) {
    if (held.savedTermios) ::tcsetattr(held.fd, TCSANOW, &*held.savedTermios);
    if (held.savedStatusFlags) ::fcntl(held.fd, F_SETFL, *held.savedStatusFlags);
}

}  // namespace

std::unique_ptr<HostWire> openStdioWire(std::string& error) {
    // On a terminal both usually share one description: the second then sees the
    // first's changes, and the wire's reverse-order restore puts the first's saved
    // state back last.
    HeldDescriptor input, output;
    if (!holdDescriptor(STDIN_FILENO, TtyMode::Raw, input, error)) return nullptr;
    if (!holdDescriptor(STDOUT_FILENO, TtyMode::Raw, output, error)) {
        unhold(input);
        return nullptr;
    }
    return std::make_unique<StdioWire>(input, output);
}

}  // namespace platform
