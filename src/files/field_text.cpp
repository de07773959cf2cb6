#include "files/field_text.h"

namespace {
constexpr std::size_t FIELD_TEXT_CAPACITY = 128;
constexpr std::uint8_t PAD = ' ';
}  // namespace

void padToField(std::uint8_t* field, std::string_view text, std::size_t width) {
    text = text.substr(0, FIELD_TEXT_CAPACITY);
    for (std::size_t i = 0; i < width; ++i)
        field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : PAD;
}
