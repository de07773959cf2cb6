#include "platform/host/utf8.h"

namespace platform {

namespace {

constexpr char32_t LAST_ONE_BYTE = 0x7F;
constexpr char32_t LAST_TWO_BYTES = 0x7FF;
constexpr char32_t LAST_THREE_BYTES = 0xFFFF;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;
constexpr char32_t FIRST_SURROGATE = 0xD800;
constexpr char32_t LAST_SURROGATE = 0xDFFF;

constexpr std::uint8_t TWO_BYTE_TAG = 0xC0;
constexpr std::uint8_t THREE_BYTE_TAG = 0xE0;
constexpr std::uint8_t FOUR_BYTE_TAG = 0xF0;
constexpr std::uint8_t CONTINUATION_TAG = 0x80;
constexpr std::uint8_t CONTINUATION_MASK = 0xC0;
constexpr char32_t CONTINUATION_BITS = 0x3F;
constexpr int BITS_PER_CONTINUATION = 6;

// Lead bytes by range: how many continuation bytes follow, the lead's payload, and
// the smallest code point that needs this many (anything below is overlong). C0
// and C1 can only begin an overlong form and F5-F7 only a value past U+10FFFF:
// each is read as the sequence it begins, so the whole of it is one bad character.
struct Utf8Lead {
    std::uint8_t low, high;
    int continuation;
    char32_t bits;
    char32_t minimum;
};
constexpr Utf8Lead UTF8_LEADS[] = {
    {0xC0, 0xDF, 1, 0x1F, LAST_ONE_BYTE + 1},
    {0xE0, 0xEF, 2, 0x0F, LAST_TWO_BYTES + 1},
    {0xF0, 0xF7, 3, 0x07, LAST_THREE_BYTES + 1},
};

bool isContinuation(std::uint8_t b) { return (b & CONTINUATION_MASK) == CONTINUATION_TAG; }

std::uint8_t continuationByte(char32_t cp, int shift) {
    return static_cast<std::uint8_t>(CONTINUATION_TAG | ((cp >> shift) & CONTINUATION_BITS));
}

}  // namespace

Utf8Bytes encodeUtf8(char32_t cp) {
    Utf8Bytes out;
    auto put = [&out](std::uint32_t v) { out.byte[out.length++] = static_cast<char>(v); };
    if (cp <= LAST_ONE_BYTE) {
        put(cp);
    } else if (cp <= LAST_TWO_BYTES) {
        put(TWO_BYTE_TAG | (cp >> BITS_PER_CONTINUATION));
        put(continuationByte(cp, 0));
    } else if (cp <= LAST_THREE_BYTES) {
        put(THREE_BYTE_TAG | (cp >> (2 * BITS_PER_CONTINUATION)));
        put(continuationByte(cp, BITS_PER_CONTINUATION));
        put(continuationByte(cp, 0));
    } else {
        put(FOUR_BYTE_TAG | (cp >> (3 * BITS_PER_CONTINUATION)));
        put(continuationByte(cp, 2 * BITS_PER_CONTINUATION));
        put(continuationByte(cp, BITS_PER_CONTINUATION));
        put(continuationByte(cp, 0));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t codePoint) { out.append(encodeUtf8(codePoint).view()); }

Utf8Decoder::Decoded Utf8Decoder::feed(std::uint8_t b) {
    Decoded out;
    if (continuationLeft_ > 0) {
        if (isContinuation(b)) {
            codePoint_ = (codePoint_ << BITS_PER_CONTINUATION) | (b & CONTINUATION_BITS);
            if (--continuationLeft_ == 0) {
                const bool valid = codePoint_ >= minimum_ && codePoint_ <= LAST_CODE_POINT &&
                                   (codePoint_ < FIRST_SURROGATE || codePoint_ > LAST_SURROGATE);
                out.add(valid ? codePoint_ : REPLACEMENT_CHARACTER);
            }
            return out;
        }
        continuationLeft_ = 0;
        out.add(REPLACEMENT_CHARACTER);  // cut short
    }
    start(b, out);
    return out;
}

void Utf8Decoder::start(std::uint8_t b, Decoded& out) {
    if (b <= LAST_ONE_BYTE) {
        out.add(b);
        return;
    }
    for (const Utf8Lead& lead : UTF8_LEADS) {
        if (b >= lead.low && b <= lead.high) {
            codePoint_ = b & lead.bits;
            continuationLeft_ = lead.continuation;
            minimum_ = lead.minimum;
            return;
        }
    }
    out.add(REPLACEMENT_CHARACTER);  // a lone continuation, or F8-FF
}

}  // namespace platform
