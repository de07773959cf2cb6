#include "platform/machine/screen.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr Cell BLANK_CELL{};

// Four copies of a cell in one word: its 16 bits the same in every lane, whatever
// the byte order.
constexpr std::uint64_t EVERY_LANE = 0x0001000100010001u;
constexpr int CELLS_PER_WORD = sizeof(std::uint64_t) / sizeof(Cell);

// Cells filled a word at a time. Filled as cells, the compiler builds its vector of a
// two-byte cell through memory, and every store of it waits for that.
void fillCells(Cell* cells, int count, Cell fill) {
    std::uint16_t one;
    std::memcpy(&one, &fill, sizeof one);
    const std::uint64_t four = one * EVERY_LANE;
    int i = 0;
    for (; i + CELLS_PER_WORD <= count; i += CELLS_PER_WORD)
        std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
    for (; i < count; ++i) cells[i] = fill;
}

int clampRow(int row) { return std::clamp(row, 0, SCREEN_ROWS - 1); }
int clampCol(int col) { return std::clamp(col, 0, SCREEN_COLUMNS - 1); }

}  // namespace

void ScreenModel::reset() {
    cells_.fill(BLANK_CELL);
    for (int r = 0; r < SCREEN_ROWS; ++r) order_[r] = static_cast<std::uint8_t>(r);
    cursorRow_ = 0;
    cursorCol_ = 0;
    bells_ = 0;
    // The generation only ever grows, so a renderer never mistakes a reset screen
    // for one it has already drawn.
    touch();
}

void ScreenModel::setCursor(int row, int col) {
    cursorRow_ = clampRow(row);
    cursorCol_ = clampCol(col);
    touch();
}

void ScreenModel::scrollUp(int lines, int top, int left, int bottom, int right, std::uint8_t attr) {
    top = clampRow(top);
    bottom = clampRow(bottom);
    left = clampCol(left);
    right = clampCol(right);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // As the BIOS does: zero lines, or at least the rectangle's height, clears it.
    if (lines <= 0 || lines >= height) lines = height;
    const Cell fill{' ', attr};
    if (left == 0 && right == SCREEN_COLUMNS - 1) {
        // Whole rows: the rows that leave at the top come back blank at the bottom.
        std::rotate(order_.begin() + top, order_.begin() + top + lines, order_.begin() + bottom + 1);
        for (int r = bottom - lines + 1; r <= bottom; ++r) fillCells(line(r), SCREEN_COLUMNS, fill);
        touch();
        return;
    }
    // Row by row as whole spans.
    for (int r = top; r + lines <= bottom; ++r)
        std::copy(&at(r + lines, left), &at(r + lines, right) + 1, &at(r, left));
    for (int r = std::max(top, bottom - lines + 1); r <= bottom; ++r)
        fillCells(&at(r, left), right - left + 1, fill);
    touch();
}

std::string ScreenModel::rowText(int row) const {
    std::string text(SCREEN_COLUMNS, ' ');
    if (row < 0 || row >= SCREEN_ROWS) return text;
    for (int c = 0; c < SCREEN_COLUMNS; ++c) text[c] = static_cast<char>(at(row, c).ch);
    return text;
}

std::vector<std::string> ScreenModel::textDump() const {
    std::vector<std::string> lines;
    lines.reserve(SCREEN_ROWS);
    for (int r = 0; r < SCREEN_ROWS; ++r) lines.push_back(rowText(r));
    return lines;
}

constinit ScreenModel machineScreen;
constinit HeldTextDrawer heldTextDrawer = nullptr;

void drawHeldText() {
    // Taken first: the drawer looks at the screen itself.
    const HeldTextDrawer draw = heldTextDrawer;
    heldTextDrawer = nullptr;
    if (draw) draw();
}

}  // namespace platform
