// UTF-8, as the terminals of today speak it: one code point to its bytes, and a
// decoder fed a byte at a time for input that may be broken anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// What malformed input decodes as.
constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// The bytes of one code point: 1 to 4.
struct Utf8Bytes {
    std::array<char, 4> byte{};
    std::size_t length = 0;
    std::string_view view() const { return {byte.data(), length}; }
};
Utf8Bytes encodeUtf8(char32_t codePoint);
void appendUtf8(std::string& out, char32_t codePoint);

// Holds only the character under way, so any input is bounded. Each malformed
// sequence gives one REPLACEMENT_CHARACTER: an overlong form, a surrogate or a
// value past U+10FFFF when it is complete, a lone continuation byte or a byte
// that can never appear at once, a sequence cut short by the byte that broke it,
// which then counts on its own. Nothing is held back beyond the character.
class Utf8Decoder {
public:
    // What one byte completes: a broken sequence and the byte after it at most.
    static constexpr std::size_t MOST_PER_BYTE = 2;
    struct Decoded {
        std::array<char32_t, MOST_PER_BYTE> codePoint{};
        int count = 0;
        void add(char32_t cp) { codePoint[static_cast<std::size_t>(count++)] = cp; }
        const char32_t* begin() const { return codePoint.data(); }
        const char32_t* end() const { return codePoint.data() + count; }
    };

    Decoded feed(std::uint8_t b);
    // A character is under way, waiting for its continuation bytes.
    bool pending() const { return continuationLeft_ > 0; }
    void reset() { continuationLeft_ = 0; }

private:
    void start(std::uint8_t b, Decoded& out);

    char32_t codePoint_ = 0;
    int continuationLeft_ = 0;
    char32_t minimum_ = 0;  // below it the form is overlong
};

}  // namespace platform
