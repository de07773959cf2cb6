// Field accessors for byte-exact records: every field is an offset and a width in a
// byte image, so a record is read and written without any struct packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct TextField {
    std::size_t offset;
    std::size_t width;
};
struct ByteField {
    std::size_t offset;
};
struct WordField {  // 16-bit little-endian
    std::size_t offset;
};

inline std::string_view getText(std::span<const std::uint8_t> rec, TextField f) {
    return std::string_view(reinterpret_cast<const char*>(rec.data() + f.offset), f.width);
}
// Copies the text into the field, cut to its width, and pads with spaces.
inline void setText(std::span<std::uint8_t> rec, TextField f, std::string_view text) {
    for (std::size_t i = 0; i < f.width; ++i)
        rec[f.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}
// A flag text ("-1" on, " 0" off) is tested by its first character alone.
inline bool flagOn(std::span<const std::uint8_t> rec, TextField f) { return rec[f.offset] == '-'; }
inline std::uint8_t getByte(std::span<const std::uint8_t> rec, ByteField f) { return rec[f.offset]; }
inline void setByte(std::span<std::uint8_t> rec, ByteField f, std::uint8_t v) { rec[f.offset] = v; }
inline std::uint16_t getWord(std::span<const std::uint8_t> rec, WordField f) {
    return static_cast<std::uint16_t>(rec[f.offset] | (rec[f.offset + 1] << 8));
}
inline std::int16_t getSignedWord(std::span<const std::uint8_t> rec, WordField f) {
    return static_cast<std::int16_t>(getWord(rec, f));
}
inline void setWord(std::span<std::uint8_t> rec, WordField f, std::uint16_t v) {
    rec[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
    rec[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
