#include "screen_helpers.h"

#include "platform/machine/screen.h"

std::string row(int n) { return platform::screen().rowText(n); }

std::string rowTrimmed(int n) {
    std::string text = row(n);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::uint8_t attrAt(int row, int col) { return platform::screen().at(row, col).attr; }

std::vector<std::string> screenLines() {
    std::vector<std::string> lines;
    for (int r = 0; r < platform::SCREEN_ROWS && !rowTrimmed(r).empty(); ++r) lines.push_back(rowTrimmed(r));
    return lines;
}

void markRows() {
    auto& s = platform::screen();
    for (int r = 0; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) s.at(r, c).ch = static_cast<std::uint8_t>('A' + r);
    s.touch();
}

std::string markedRow(int n) { return std::string(platform::SCREEN_COLUMNS, static_cast<char>('A' + n)); }
