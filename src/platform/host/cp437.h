// The PC character set as a terminal of today shows it: every one of the 256 codes
// has a glyph, the control codes included, because the sysop's screen holds cells,
// not a stream to interpret. One table for the sysop's terminal and the caller's
// utf8+ line, both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point drawn for a PC character.
char32_t cp437ToUnicode(std::uint8_t ch);

// The PC character for a code point, or -1 when the set has none. Code 0 is never
// answered (it draws as a blank, and the blank is 20h).
int unicodeToCp437(char32_t codePoint);

// UTF-8 of one PC character, and of a run of them.
std::string cp437ToUtf8(std::uint8_t ch);
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace platform
