// The telnet protocol's command and option bytes that the door speaks.
#pragma once

#include <cstdint>

namespace platform::telnet {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;

constexpr std::uint8_t OPTION_BINARY = 0;
constexpr std::uint8_t OPTION_ECHO = 1;
constexpr std::uint8_t OPTION_SUPPRESS_GO_AHEAD = 3;
constexpr std::uint8_t OPTION_TERMINAL_TYPE = 24;
constexpr std::uint8_t OPTION_WINDOW_SIZE = 31;
constexpr std::uint8_t OPTION_COMPRESS2 = 86;

}  // namespace platform::telnet
