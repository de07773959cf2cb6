// stdio: the caller on the door's standard input and output, as a BBS that runs
// its doors on a socket or pseudo-terminal hands the call over.
#include <unistd.h>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

class StdioWire final : public DescriptorWire {
public:
    StdioWire(HeldDescriptor input, HeldDescriptor output)
        : DescriptorWire(std::move(input), std::move(output), "standard input and output", "stdin/stdout") {}
};

}  // namespace

std::unique_ptr<HostWire> openStdioWire(std::string& error) {
    // On a terminal both usually share one description: the second then sees the
    // first's changes, and the wire's reverse-order restore puts the first's saved
    // state back last. A failure half-way puts the first back as it goes.
    constexpr auto BORROWED = HeldDescriptor::Ownership::Borrowed;
    auto input = HeldDescriptor::hold(STDIN_FILENO, BORROWED, TtyMode::Raw, error);
    if (!input) return nullptr;
    auto output = HeldDescriptor::hold(STDOUT_FILENO, BORROWED, TtyMode::Raw, error);
    if (!output) return nullptr;
    return std::make_unique<StdioWire>(std::move(*input), std::move(*output));
}

}  // namespace platform
