// utf8+: for a caller on a plain terminal of today, which speaks UTF-8 where the
// door speaks the PC character set. Only the set's upper half is converted: ASCII
// and the control codes, and so every ANSI sequence, pass as they are.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/utf8.h"
#include "platform/host/wire/layer_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

constexpr std::uint8_t FIRST_CONVERTED = 0x80;
constexpr char32_t LAST_ASCII = 0x7F;
// What the caller's character becomes where the set has none, or where it came broken.
constexpr std::uint8_t NO_SUCH_CHARACTER = '?';

// The PC character a caller's code point stands for. The pictures the set draws for
// its control codes are not taken back to those codes: a pasted arrow or note
// would otherwise arrive as ESC, Enter, Ctrl-K or the pause byte.
std::uint8_t fromCaller(char32_t cp) {
    if (cp <= LAST_ASCII) return static_cast<std::uint8_t>(cp);
    const int pc = unicodeToCp437(cp);
    return pc >= FIRST_CONVERTED ? static_cast<std::uint8_t>(pc) : NO_SUCH_CHARACTER;
}

// The UTF-8 of each character of the upper half, made once.
using Utf8Table = std::array<Utf8Bytes, 0x100 - FIRST_CONVERTED>;
const Utf8Table& utf8Table() {
    static const Utf8Table table = [] {
        Utf8Table t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = encodeUtf8(cp437ToUnicode(static_cast<std::uint8_t>(FIRST_CONVERTED + i)));
        return t;
    }();
    return table;
}

// How many of the first `limit` bytes are ASCII; a word at a time, as a screen is
// mostly ASCII between its box lines.
std::size_t asciiSpan(const std::uint8_t* bytes, std::size_t limit) {
    constexpr std::uint64_t TOP_BITS = 0x8080808080808080u;
    std::size_t n = 0;
    for (std::uint64_t word = 0; n + sizeof word <= limit; n += sizeof word) {
        std::memcpy(&word, bytes + n, sizeof word);
        if (word & TOP_BITS) break;
    }
    while (n < limit && bytes[n] < FIRST_CONVERTED) ++n;
    return n;
}

class Utf8Wire final : public LayerWire {
public:
    static constexpr std::size_t SEND_CAPACITY = 4096;
    // Every glyph of the set lies in the Basic Multilingual Plane.
    static constexpr std::size_t MAX_ENCODED_PER_BYTE = 3;

    explicit Utf8Wire(std::unique_ptr<HostWire> inner) : LayerWire(std::move(inner), SEND_CAPACITY) {}

    // Bytes are taken from below only until one completes something, so what the
    // UART has not asked for stays in the wire below, as it would without the layer.
    bool receiveByte(std::uint8_t& b) override {
        while (decodedPos_ == decodedLen_) {
            std::uint8_t raw = 0;
            if (!below().receiveByte(raw)) return false;
            decodedPos_ = decodedLen_ = 0;
            for (const char32_t cp : decoder_.feed(raw)) decoded_[decodedLen_++] = fromCaller(cp);
        }
        b = decoded_[decodedPos_++];
        return true;
    }

    bool canSend() const override { return room() >= MAX_ENCODED_PER_BYTE; }

    void sendByte(std::uint8_t b) override { trySendRun(&b, 1); }

    // ASCII is copied in spans; the upper half comes from the table.
    std::size_t trySendRun(const std::uint8_t* bytes, std::size_t count) override {
        const Utf8Table& table = utf8Table();
        std::size_t taken = 0;
        while (taken < count && canSend()) {
            const std::uint8_t b = bytes[taken];
            if (b >= FIRST_CONVERTED) {
                const Utf8Bytes& glyph = table[b - FIRST_CONVERTED];
                std::memcpy(tail(), glyph.byte.data(), glyph.length);
                wrote(glyph.length);
                ++taken;
                continue;
            }
            const std::size_t span = asciiSpan(bytes + taken, std::min(count - taken, room()));
            std::memcpy(tail(), bytes + taken, span);
            wrote(span);
            taken += span;
        }
        if (!canSend()) handOn();
        return taken;
    }

    std::string describe() const override { return "UTF-8 over " + below().describe(); }

private:
    Utf8Decoder decoder_;
    std::array<std::uint8_t, Utf8Decoder::MOST_PER_BYTE> decoded_{};  // what one byte from below completes
    std::size_t decodedPos_ = 0;
    std::size_t decodedLen_ = 0;
};

}  // namespace

std::unique_ptr<HostWire> wrapInUtf8(std::unique_ptr<HostWire> inner) {
    return std::make_unique<Utf8Wire>(std::move(inner));
}

}  // namespace platform
