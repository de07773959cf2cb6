// The key codes the input path hands out and the caller's line carries, by the
// names the toolkit uses for them; every folder may include them.
#pragma once

#include <cstdint>

#include "platform/machine/control_codes.h"
#include "platform/machine/keyboard.h"

constexpr std::uint8_t KEY_EXTENDED = platform::EXTENDED_KEY;  // the scan code comes next
constexpr std::uint8_t KEY_BACKSPACE = platform::ascii::BS;
constexpr std::uint8_t KEY_TAB = platform::ascii::TAB;
constexpr std::uint8_t KEY_LINE_FEED = platform::ascii::LF;
constexpr std::uint8_t KEY_CTRL_K = platform::ascii::VT;  // abort the output
constexpr std::uint8_t KEY_ENTER = platform::ascii::CR;
constexpr std::uint8_t KEY_CTRL_S = platform::ascii::DC3;  // pause the output
constexpr std::uint8_t KEY_CTRL_Z = platform::ascii::SUB;
constexpr std::uint8_t KEY_ESC = platform::ascii::ESC;
constexpr std::uint8_t KEY_SPACE = platform::ascii::SPACE;
constexpr std::uint8_t KEY_DELETE = platform::ascii::DEL;

// Not keys: what the input path answers when the call is ending, and when there
// is nothing to act on.
constexpr std::uint8_t CARRIER_LOST_KEY = 227;
constexpr std::uint8_t NOTHING_KEY = 255;
