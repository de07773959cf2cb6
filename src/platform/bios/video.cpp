// The BIOS video service on page 0 of the machine's text screen.
#include "platform/bios/video.h"

#include "platform/machine/screen.h"

namespace platform {

void biosSetCursor(int row, int col) { screen().setCursor(row, col); }

void biosGetCursor(int& row, int& col) {
    row = screen().cursorRow();
    col = screen().cursorCol();
}

void biosScrollUp(int lines, int top, int left, int bottom, int right, std::uint8_t attr) {
    screen().scrollUp(lines, top, left, bottom, right, attr);
}

void biosWriteCharAttr(std::uint8_t ch, std::uint8_t attr) {
    ScreenModel& s = screen();
    s.at(s.cursorRow(), s.cursorCol()) = Cell{ch, attr};
    s.touch();
}

}  // namespace platform
