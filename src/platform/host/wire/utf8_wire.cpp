// utf8+: for a caller on a plain terminal of today, which speaks UTF-8 where the
// door speaks the PC character set. Only the set's upper half is converted: ASCII
// and the control codes, and so every ANSI sequence, pass as they are.
#include <array>
#include <cstddef>
#include <cstdint>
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

    bool canSend() const override { return queued() + MAX_ENCODED_PER_BYTE <= SEND_CAPACITY; }

    void sendByte(std::uint8_t b) override {
        if (b < FIRST_CONVERTED)
            queue(b);
        else
            queue(encodeUtf8(cp437ToUnicode(b)).view());
        if (!canSend()) flush();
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
