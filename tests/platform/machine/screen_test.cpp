#include "platform/machine/screen.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace platform;

using Cells = std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS>;

// Every cell different, so a row in the wrong place shows.
void fill(ScreenModel& s, Cells& copy, int round) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c)
            s.at(r, c) = copy[r][c] = Cell{static_cast<std::uint8_t>(r * 7 + c + round),
                                           static_cast<std::uint8_t>(r + round)};
}

// The BIOS's scroll, cell by cell, on an in-bounds rectangle.
void scrollReference(Cells& cells, int lines, int top, int left, int bottom, int right, std::uint8_t attr) {
    const int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) cells[r][c] = r + lines <= bottom ? cells[r + lines][c] : Cell{' ', attr};
}

TEST(ScreenModel, ScrollsMoveRowsAsTheBiosDoes) {
    struct Case {
        int lines, top, left, bottom, right;
    };
    const Case cases[] = {
        {1, 0, 0, 24, 79},  {1, 0, 0, 22, 79}, {3, 2, 0, 20, 79}, {0, 0, 0, 24, 79}, {25, 0, 0, 24, 79},
        {30, 5, 0, 9, 79},  {1, 0, 10, 22, 60}, {2, 4, 0, 4, 79}, {1, 23, 0, 24, 79},
    };
    ScreenModel s;
    Cells expected{};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines of rows " << c.top << "-" << c.bottom << ", columns "
                                          << c.left << "-" << c.right);
        fill(s, expected, ++round);
        // Many times over, so the rows come round more than once.
        for (int i = 0; i < 60; ++i) {
            s.scrollUp(c.lines, c.top, c.left, c.bottom, c.right, static_cast<std::uint8_t>(i));
            scrollReference(expected, c.lines, c.top, c.left, c.bottom, c.right, static_cast<std::uint8_t>(i));
            for (int r = 0; r < SCREEN_ROWS; ++r)
                for (int col = 0; col < SCREEN_COLUMNS; ++col)
                    ASSERT_EQ(s.at(r, col), expected[r][col]) << "scroll " << i << ", row " << r << ", column " << col;
        }
    }
}

}  // namespace
