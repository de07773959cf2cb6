// INT 10h on page 0: cursor, scroll or clear a rectangle, a character with its
// attribute. Rows and columns are 0-based, as the BIOS counts them.
#pragma once

#include <cstdint>

namespace platform {

void biosSetCursor(int row, int col);
void biosGetCursor(int& row, int& col);
void biosScrollUp(int lines, int top, int left, int bottom, int right, std::uint8_t attr);
// Writes one character with attribute at the cursor; the cursor does not move and
// control codes are drawn as characters.
void biosWriteCharAttr(std::uint8_t ch, std::uint8_t attr);

}  // namespace platform
