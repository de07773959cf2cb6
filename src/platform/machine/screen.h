// The text screen: 80x25 cells of (CP437 byte, attribute) and a cursor. Rows and
// columns here are 0-based, as the BIOS counts them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr std::uint8_t ATTR_NORMAL = 0x07;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = ATTR_NORMAL;
    bool operator==(const Cell&) const = default;
};

class ScreenModel {
public:
    // Blank, the cursor home, a generation already counted: as reset() leaves it,
    // worked out by the compiler, so the machine's screen needs no guard.
    constexpr ScreenModel() {
        for (int r = 0; r < SCREEN_ROWS; ++r) order_[r] = static_cast<std::uint8_t>(r);
    }
    void reset();

    Cell& at(int row, int col) { return line(row)[col]; }
    const Cell& at(int row, int col) const { return cells_[order_[row] * SCREEN_COLUMNS + col]; }
    // A row's 80 cells, valid until the next scroll renumbers the rows.
    Cell* line(int row) { return cells_.data() + order_[row] * SCREEN_COLUMNS; }
    int cursorRow() const { return cursorRow_; }
    int cursorCol() const { return cursorCol_; }
    void setCursor(int row, int col);

    // Rows top..bottom, columns left..right move up by `lines` (0 clears the
    // rectangle); the freed rows are blanks in attr. Coordinates are clamped.
    void scrollUp(int lines, int top, int left, int bottom, int right, std::uint8_t attr);

    // The text dump: 25 lines of 80 CP437 bytes.
    std::string rowText(int row) const;
    std::vector<std::string> textDump() const;

    // Bumped by every change, so a renderer can tell whether to redraw.
    std::uint64_t generation() const { return generation_; }
    void touch() { ++generation_; }
    int bellCount() const { return bells_; }
    void ringBell() { ++bells_; touch(); }

private:
    // The rows in storage, and which of them shows on each screen row: a scroll of
    // whole rows (a long display scrolls at every line) moves row numbers, not cells.
    std::array<Cell, SCREEN_ROWS * SCREEN_COLUMNS> cells_{};
    std::array<std::uint8_t, SCREEN_ROWS> order_{};
    int cursorRow_ = 0, cursorCol_ = 0;
    std::uint64_t generation_ = 1;
    int bells_ = 0;
};

// Text a writer holds back from the screen (lines that may scroll away before
// anyone looks): its drawer, set while some is held, draws it all on the first
// look at the screen or change to it, so every reader sees what it would have.
using HeldTextDrawer = void (*)();
extern HeldTextDrawer heldTextDrawer;
void drawHeldText();

// The machine's one text screen, asked for on every character the BIOS draws.
extern ScreenModel machineScreen;
inline ScreenModel& screen() {
    if (heldTextDrawer) [[unlikely]]
        drawHeldText();
    return machineScreen;
}

}  // namespace platform
