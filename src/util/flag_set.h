// Forty flags in five bytes: flag n is bit (n mod 8) of byte (n div 8).
#pragma once

#include <array>
#include <cstdint>

struct FlagSet40 {
    std::array<std::uint8_t, 5> bytes{};
};

bool flagIsSet(FlagSet40 set, int flag);
void setFlag(FlagSet40& set, int flag);
