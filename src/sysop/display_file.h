#pragma once

#include <cstdint>
#include <string_view>

enum DisplayMode : std::uint8_t {
    MODE_LISTING = 0,
    MODE_TEXT = 1,
    MODE_ARCHIVE_REPORT = 2,
    MODE_SEMICOLON = 3,
    MODE_NUMBERED = 4,
};

void displayFile(std::string_view name);
void displayFileInMode(std::string_view name, std::uint8_t mode);
