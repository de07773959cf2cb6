// The PC keyboard's scan codes as the BIOS hands them out with each key: a key's
// own position code (an Alt-letter gives its letter's code as an extended key),
// and the extended codes of the function keys with each modifier and the grey
// cursor keys. The sysop's terminal decodes into these; the sysop keys act on them.
#pragma once

#include <cstdint>

namespace platform::scan {

constexpr std::uint8_t ESC = 0x01;
constexpr std::uint8_t BACKSPACE = 0x0E;
constexpr std::uint8_t TAB = 0x0F;
constexpr std::uint8_t ENTER = 0x1C;
constexpr std::uint8_t SPACE = 0x39;

constexpr std::uint8_t Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16, I = 0x17,
                       O = 0x18, P = 0x19;
constexpr std::uint8_t A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22, H = 0x23, J = 0x24, K = 0x25,
                       L = 0x26;
constexpr std::uint8_t Z = 0x2C, X = 0x2D, C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32;

// F1 to F10 number on from these, one block per modifier.
constexpr std::uint8_t F1 = 0x3B;
constexpr std::uint8_t SHIFT_F1 = 0x54;
constexpr std::uint8_t CTRL_F1 = 0x5E;
constexpr std::uint8_t ALT_F1 = 0x68;
constexpr int FUNCTION_KEYS = 10;
// Fn (1-10) in the block that starts at `first`.
constexpr std::uint8_t functionKey(std::uint8_t first, int n) { return static_cast<std::uint8_t>(first + n - 1); }

constexpr std::uint8_t HOME = 0x47, UP = 0x48, PAGE_UP = 0x49, LEFT = 0x4B, RIGHT = 0x4D, END = 0x4F,
                       DOWN = 0x50, PAGE_DOWN = 0x51, INSERT = 0x52, DELETE = 0x53;

}  // namespace platform::scan
