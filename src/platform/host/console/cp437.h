// The PC character set as the sysop's terminal shows it: every one of the 256
// codes has a glyph, the control codes included, because the screen holds cells,
// not a stream to interpret.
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

// UTF-8 of one code point, appended.
void appendUtf8(std::string& out, char32_t codePoint);

// UTF-8 of one PC character, and of a run of them.
std::string cp437ToUtf8(std::uint8_t ch);
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace platform
