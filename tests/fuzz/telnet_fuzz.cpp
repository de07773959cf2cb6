// The telnet layer, alone or under the UTF-8 layer (as utf8+telnet+ stacks them):
// the caller's bytes come in over the wire, the door echoes everything decoded.
// Decoding never makes more bytes than came in, and what goes out stays within the
// door's bytes (each at most a few on the line) and one reply for each request that
// came in, so a peer that floods requests cannot make the output grow without end.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/host/wire/open_wire.h"

namespace {

// The door's own offers at the start.
constexpr std::size_t NEGOTIATION_BYTES = 64;
// A door byte on the line: CR NUL after telnet, three UTF-8 bytes, IAC doubled.
constexpr std::size_t MOST_SENT_PER_DOOR_BYTE = 9;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "telnet layer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const bool utf8 = in.flag();
    const std::string_view caller = in.rest();

    auto owned = std::make_unique<fuzz::FuzzWire>(caller);
    const fuzz::FuzzWire& line = *owned;
    std::unique_ptr<platform::HostWire> wire = platform::wrapInTelnet(std::move(owned), "fuzz");
    if (utf8) wire = platform::wrapInUtf8(std::move(wire));

    std::size_t decoded = 0;
    std::uint8_t b = 0;
    while (wire->receiveByte(b)) {
        ++decoded;
        require(decoded <= caller.size(), "more bytes decoded than came in");
        while (!wire->canSend()) wire->flush();
        wire->sendByte(b);
    }
    wire->carrier();
    wire->flush();
    require(wire->drained(), "bytes left queued after a flush to a line that takes everything");
    require(line.sent() <= NEGOTIATION_BYTES + MOST_SENT_PER_DOOR_BYTE * decoded + caller.size(),
            "more sent than the door's bytes and the replies to the caller's requests");
    return 0;
}
