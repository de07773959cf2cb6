// Text into a fixed character field of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Copies the first min(length, width) characters of text (cut to 128 first) and
// fills the rest of the width with spaces; nothing beyond the width is touched.
void padToField(std::uint8_t* field, std::string_view text, std::size_t width);
