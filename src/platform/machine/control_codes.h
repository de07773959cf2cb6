// The control codes of the PC character set, by their ASCII names, as the screen,
// the keyboard, the caller's line and DOS text files use them.
#pragma once

#include <cstdint>

namespace platform::ascii {

constexpr std::uint8_t NUL = 0x00;
constexpr std::uint8_t BEL = 0x07;
constexpr std::uint8_t BS = 0x08;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t VT = 0x0B;   // Ctrl-K
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t DC3 = 0x13;  // Ctrl-S, XOFF
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;  // Ctrl-Z, which ends a DOS text
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t SPACE = 0x20;
constexpr std::uint8_t DEL = 0x7F;

}  // namespace platform::ascii
