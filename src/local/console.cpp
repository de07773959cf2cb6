#include "local/console.h"

#include <string>

#include "state/hooks.h"
#include "state/keys.h"

#include "platform/bios/keyboard_service.h"
#include "platform/bios/video.h"
#include "platform/dos/dos.h"
#include "platform/dos/standard_output.h"
#include "platform/dos/text_rec.h"
#include "platform/machine/control_codes.h"
#include "platform/machine/screen.h"
#include "state/session_state.h"

namespace {

constexpr std::uint8_t ATTR_BRIGHT_WHITE = 0x0F;     // bright white on black
constexpr std::uint8_t ATTR_REVERSE = 0x70;          // black on light grey
constexpr std::uint8_t ATTR_REVERSE_BLINK = 0xF0;    // black on light grey, blinking

using platform::ascii::BEL;
using platform::ascii::CR;
using platform::ascii::LF;

constexpr int LAST_COLUMN = platform::SCREEN_COLUMNS;  // 1-based
// The clear takes one row more than the screen has; the BIOS clips it.
constexpr int CLEAR_LAST_ROW = platform::SCREEN_ROWS + 1;

constexpr std::string_view CONSOLE_START_TEXT = " \r";

// The window device: draws the buffered bytes through the BIOS, knowing only
// CR, LF and BEL, with line feeds at the window's bottom scrolling the window. The
// cursor is given to the BIOS where a character is drawn, before a bell, and at the
// end, not after every byte.
int windowDeviceDraw(platform::TextRec& f) {
    if (f.bufferPos == 0) return 0;  // the flush at a statement's end, after a write handed over whole
    int biosRow = 0, biosCol = 0;
    platform::biosGetCursor(biosRow, biosCol);
    int row = biosRow + 1, column = biosCol + 1;
    bool placed = true;
    auto place = [&] {
        if (!placed) platform::biosSetCursor(row - 1, column - 1);
        placed = true;
    };

    auto lineFeed = [&row] {
        if (row >= g.io.windowBottom)
            scrollWindow();
        else
            ++row;
    };

    const std::uint8_t* bytes = f.output();
    for (std::uint16_t i = 0; i < f.bufferPos; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == BEL) {
            place();
            dosOutputWrite(std::string_view("\a", 1));
        } else if (b == LF) {
            lineFeed();
        } else if (b == CR) {
            column = 1;
        } else {
            place();
            platform::biosWriteCharAttr(b, g.io.textAttr);
            if (column == LAST_COLUMN) {
                column = 1;
                lineFeed();
            } else {
                ++column;
            }
        }
        placed = false;
    }
    place();
    f.bufferPos = 0;
    return 0;
}

int windowDeviceOpen(platform::TextRec& f) { return platform::openWriteThrough(f, windowDeviceDraw); }

// The run time's standard output, bound to the window device; its open cannot fail.
void bindConsoleOutput() {
    platform::TextRec& f = platform::standardOutput();
    f = platform::TextRec{};
    f.handle = platform::DOS_STDOUT;
    f.open = windowDeviceOpen;
    platform::tryRewrite(f);
}

bool onWindowDevice(const platform::TextRec& f) {
    return f.mode == platform::TextMode::Output && f.transfer == windowDeviceDraw;
}

bool isOpen(const platform::TextRec& f) { return f.mode == platform::TextMode::Output && f.transfer != nullptr; }

// Early error texts and tests write before the start-up has run.
platform::TextRec& consoleOutput() {
    if (!onWindowDevice(platform::standardOutput())) bindConsoleOutput();
    return platform::standardOutput();
}

platform::TextRec& dosOutput() {
    if (!isOpen(g.io.dosOutput)) platform::openOnStandardOutput(g.io.dosOutput);
    return g.io.dosOutput;
}

}  // namespace

bool keyPressed() { return g.io.pendingScanCode != 0 || platform::biosKeyAvailable(); }

std::uint8_t readKey() {
    if (g.io.pendingScanCode != 0) {
        const std::uint8_t scan = g.io.pendingScanCode;
        g.io.pendingScanCode = 0;
        return scan;
    }
    const platform::KeyEvent key = platform::biosWaitKey();
    if (key.ch == KEY_EXTENDED) g.io.pendingScanCode = key.scan;
    return key.ch;
}

void handOverExtendedKey() {
    if (hooks.sysopKey) callSysopKey();
    else readKey();
}

std::uint8_t whereX() {
    int row = 0, col = 0;
    platform::biosGetCursor(row, col);
    return static_cast<std::uint8_t>(col + 1);
}

std::uint8_t whereY() {
    int row = 0, col = 0;
    platform::biosGetCursor(row, col);
    return static_cast<std::uint8_t>(row + 1);
}

void gotoXY(std::uint8_t column, std::uint8_t row) { platform::biosSetCursor(row - 1, column - 1); }

// The window and the colour change what held text would do: it is drawn first.
void setWindow(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t bottom) {
    platform::drawHeldText();
    g.io.windowBottom = bottom;
}

void clearScreen() {
    platform::biosScrollUp(0, 0, 0, CLEAR_LAST_ROW - 1, LAST_COLUMN - 1, g.io.textAttr);
    gotoXY(1, 1);
}

void clearToEndOfLine() {
    int row = 0, col = 0;
    platform::biosGetCursor(row, col);
    platform::biosScrollUp(0, row, col, row, LAST_COLUMN - 1, g.io.textAttr);
}

void scrollWindow() { platform::biosScrollUp(1, 0, 0, g.io.windowBottom - 1, LAST_COLUMN - 1, g.io.textAttr); }

void windowLineFeed(bool carriageReturn) {
    int row = 0, col = 0;
    platform::biosGetCursor(row, col);
    if (row + 1 >= g.io.windowBottom) scrollWindow();
    else ++row;
    platform::biosSetCursor(row, carriageReturn ? 0 : col);
}

void textBright() { setTextAttr(ATTR_BRIGHT_WHITE); }
void textReverse() { setTextAttr(ATTR_REVERSE); }
void textReverseBlink() { setTextAttr(ATTR_REVERSE_BLINK); }
void setTextAttr(std::uint8_t attr) {
    platform::drawHeldText();
    g.io.textAttr = attr;
}

void initConsole() {
    // Whatever DOS had on the line is overwritten by a blank, and the cursor is
    // back at the start of it before the window device takes over.
    platform::dosWriteHandle(platform::DOS_STDOUT, platform::bytesOf(CONSOLE_START_TEXT));
    bindConsoleOutput();
    platform::openOnStandardOutput(g.io.dosOutput);
}

void consoleWrite(std::string_view text) { platform::write(consoleOutput(), text); }

void consoleWriteLine(std::string_view text) { platform::writeLine(consoleOutput(), text); }

void dosOutputWrite(std::string_view text) { platform::write(dosOutput(), text); }

void standardErrorLine(std::string_view text) {
    const std::string line = std::string(text) + "\n";
    platform::dosWriteHandle(platform::DOS_STDERR, platform::bytesOf(line));
}

void reportToSysop(std::string_view text) {
    consoleWriteLine(text);
    standardErrorLine(text);
}
