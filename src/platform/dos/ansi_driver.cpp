#include "platform/dos/ansi_driver.h"

#include <algorithm>

#include "platform/host/console/console.h"
#include "platform/machine/control_codes.h"
#include "platform/machine/screen.h"

namespace platform {

namespace {

using namespace ascii;
constexpr std::uint8_t CSI_INTRODUCER = '[';
constexpr std::uint8_t PARAM_SEPARATOR = ';';
constexpr std::uint8_t FIRST_PRINTABLE = SPACE;
constexpr std::uint8_t FIRST_PC_GRAPHIC = 0x80;  // the upper half of the PC character set

constexpr int TAB_WIDTH = 8;
// Larger numbers say nothing more on an 80x25 screen; the bound keeps the
// accumulator from overflowing on a hostile sequence.
constexpr int MAX_PARAM_VALUE = 9999;

constexpr int LAST_ROW = SCREEN_ROWS - 1;
constexpr int LAST_COL = SCREEN_COLUMNS - 1;
constexpr int FIRST_WATCHED_ROW = SCREEN_ROWS - AnsiDriver::WATCHED_ROWS;

// SGR parameters this driver acts on.
constexpr int SGR_RESET = 0;
constexpr int SGR_BRIGHT = 1;
constexpr int SGR_BLINK = 5;
constexpr int SGR_REVERSE = 7;
constexpr int SGR_FOREGROUND_FIRST = 30;
constexpr int SGR_FOREGROUND_LAST = 37;
constexpr int SGR_BACKGROUND_FIRST = 40;
constexpr int SGR_BACKGROUND_LAST = 47;

// Erase modes of J and K.
constexpr int ERASE_TO_END = 0;
constexpr int ERASE_TO_START = 1;
constexpr int ERASE_ALL = 2;

// PC colour numbers (blue is bit 0, red bit 2) and the ANSI order (red is bit 0).
constexpr std::uint8_t PC_BLACK = 0;
constexpr std::uint8_t PC_BLUE = 1;
constexpr std::uint8_t PC_GREEN = 2;
constexpr std::uint8_t PC_CYAN = 3;
constexpr std::uint8_t PC_RED = 4;
constexpr std::uint8_t PC_MAGENTA = 5;
constexpr std::uint8_t PC_BROWN = 6;
constexpr std::uint8_t PC_LIGHT_GREY = 7;

// Indexed by the ANSI colour number 0..7: black, red, green, yellow, blue,
// magenta, cyan, white.
constexpr std::uint8_t PC_COLOR_OF_ANSI[8] = {
    PC_BLACK, PC_RED, PC_GREEN, PC_BROWN, PC_BLUE, PC_MAGENTA, PC_CYAN, PC_LIGHT_GREY,
};

constexpr std::uint8_t DEFAULT_FOREGROUND = PC_LIGHT_GREY;
constexpr std::uint8_t DEFAULT_BACKGROUND = PC_BLACK;

constexpr int ATTR_BLINK_SHIFT = 7;
constexpr int ATTR_BACKGROUND_SHIFT = 4;
constexpr int ATTR_BRIGHT_SHIFT = 3;

// Outside a sequence every byte but these is drawn as a character.
constexpr std::uint32_t GROUND_CONTROLS = 1u << BEL | 1u << BS | 1u << TAB | 1u << LF | 1u << CR | 1u << ESC;
bool drawnInGround(std::uint8_t b) { return b >= FIRST_PRINTABLE || !(GROUND_CONTROLS >> b & 1u); }

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool isPrivateMarker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }  // < = > ?
bool isSubParameter(std::uint8_t b) { return b == ':'; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isEscapeFinal(std::uint8_t b) { return b >= 0x30 && b <= 0x7E; }

}  // namespace

void AnsiDriver::reset() {
    state_ = State::Ground;
    std::fill(std::begin(params_), std::end(params_), 0);
    paramCount_ = 0;
    paramStarted_ = false;
    privateMarker_ = false;
    foreground_ = DEFAULT_FOREGROUND;
    background_ = DEFAULT_BACKGROUND;
    bright_ = blink_ = reverse_ = false;
    composeAttribute();
    savedRow_ = savedCol_ = 0;
    bottomRowChanges_ = 0;
}

void AnsiDriver::write(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto b = static_cast<std::uint8_t>(*p);
        if (state_ == State::Ground && drawnInGround(b)) {
            p = printRun(p, end);
        } else if (b == ESC) {
            const char* after = plainControlSequence(p, end);
            if (after) {
                p = after;
            } else {
                feed(b);
                ++p;
            }
        } else if (state_ == State::Csi && (isDigit(b) || b == PARAM_SEPARATOR)) {
            p = csiParameters(p, end);
        } else {
            feed(static_cast<std::uint8_t>(*p++));
        }
    }
}

// A whole control sequence of the usual kind (ESC [, digits and separators, a final
// byte) in one pass, with what feed() would do byte by byte; nullptr for anything
// else, or a sequence the text ends inside, which feed() then takes from its ESC
// (escape() sets the parameters afresh, so nothing here is left to undo).
const char* AnsiDriver::plainControlSequence(const char* p, const char* end) {
    const char* q = p + 1;
    if (q == end || static_cast<std::uint8_t>(*q) != CSI_INTRODUCER) return nullptr;
    paramCount_ = 0;
    paramStarted_ = false;
    privateMarker_ = false;
    params_[0] = 0;
    for (++q; q < end; ++q) {
        const auto b = static_cast<std::uint8_t>(*q);
        if (isDigit(b) || b == PARAM_SEPARATOR) {
            // As parameterByte(), with each slot emptied as it is reached.
            if (paramCount_ >= MAX_PARAMS) continue;
            if (b == PARAM_SEPARATOR) {
                if (++paramCount_ < MAX_PARAMS) params_[paramCount_] = 0;
            } else {
                int& v = params_[paramCount_];
                v = std::min(v * 10 + (b - '0'), MAX_PARAM_VALUE);
            }
            paramStarted_ = true;
            continue;
        }
        if (!isFinal(b)) return nullptr;
        state_ = State::Ground;
        if (paramStarted_ && paramCount_ < MAX_PARAMS) ++paramCount_;
        dispatchCsi(b);
        return q + 1;
    }
    return nullptr;
}

// The digits and separators of a control sequence, without a call of feed() per
// byte; the byte after them goes through feed().
const char* AnsiDriver::csiParameters(const char* p, const char* end) {
    for (; p < end; ++p) {
        const auto b = static_cast<std::uint8_t>(*p);
        if (!isDigit(b) && b != PARAM_SEPARATOR) break;
        parameterByte(b);
    }
    return p;
}

// Parameters past the last slot are dropped; the sequence still ends at its final
// byte.
void AnsiDriver::parameterByte(std::uint8_t b) {
    if (paramCount_ >= MAX_PARAMS) return;
    if (b == PARAM_SEPARATOR) {
        ++paramCount_;
    } else {
        int& v = params_[paramCount_];
        v = std::min(v * 10 + (b - '0'), MAX_PARAM_VALUE);
    }
    paramStarted_ = true;
}

// What print() does for each byte of a run of characters, a row's stretch at a time:
// text between colour changes is most of what a screen file holds.
const char* AnsiDriver::printRun(const char* p, const char* end) {
    ScreenModel& s = screen_;
    int row = s.cursorRow();
    int col = s.cursorCol();
    while (p < end && drawnInGround(static_cast<std::uint8_t>(*p))) {
        noteChangeTo(row);
        Cell* cells = &s.at(row, 0);
        while (col < SCREEN_COLUMNS && p < end && drawnInGround(static_cast<std::uint8_t>(*p)))
            cells[col++] = Cell{static_cast<std::uint8_t>(*p++), attr_};
        if (col == SCREEN_COLUMNS) {
            s.setCursor(row, 0);
            lineFeed();
            row = s.cursorRow();
            col = 0;
        }
    }
    s.setCursor(row, col);
    return p;
}

void AnsiDriver::feed(std::uint8_t b) {
    // ESC starts afresh wherever it comes; CAN and SUB abandon a sequence.
    if (b == ESC) {
        state_ = State::Escape;
        return;
    }
    if (state_ != State::Ground && (b == CAN || b == SUB)) {
        state_ = State::Ground;
        return;
    }
    // Inside a sequence, control codes act as on a terminal and the sequence goes on.
    if (state_ == State::Escape && b >= FIRST_PRINTABLE) return escape(b);
    if (state_ == State::Csi && b >= FIRST_PRINTABLE) return controlSequence(b);
    control(b);
}

// A byte after ESC.
void AnsiDriver::escape(std::uint8_t b) {
    if (b == CSI_INTRODUCER) {
        state_ = State::Csi;
        std::fill(std::begin(params_), std::end(params_), 0);
        paramCount_ = 0;
        paramStarted_ = false;
        privateMarker_ = false;
    } else if (isEscapeFinal(b) || b >= FIRST_PC_GRAPHIC) {
        state_ = State::Ground;  // an escape we do not know: consumed
    }
    // Intermediates keep waiting for the final byte.
}

// A byte of a control sequence after ESC [.
void AnsiDriver::controlSequence(std::uint8_t b) {
    if (isDigit(b) || b == PARAM_SEPARATOR) {
        parameterByte(b);
    } else if (isPrivateMarker(b) || isSubParameter(b) || isIntermediate(b)) {
        privateMarker_ = true;  // a sequence of another dialect: ignored whole
    } else if (isFinal(b)) {
        state_ = State::Ground;
        if (paramStarted_ && paramCount_ < MAX_PARAMS) ++paramCount_;
        if (!privateMarker_) dispatchCsi(b);
    } else if (b >= FIRST_PC_GRAPHIC) {
        // A PC graphics character cannot be part of a sequence: the sequence was
        // broken off, and the character is shown.
        state_ = State::Ground;
        print(b);
    }
}

// A byte outside a sequence, or a control code inside one.
void AnsiDriver::control(std::uint8_t b) {
    ScreenModel& s = screen_;
    switch (b) {
    case BEL:
        s.ringBell();
        consoleBackend().bell();
        break;
    case BS:
        if (s.cursorCol() > 0) s.setCursor(s.cursorRow(), s.cursorCol() - 1);
        break;
    case TAB:
        s.setCursor(s.cursorRow(), std::min((s.cursorCol() / TAB_WIDTH + 1) * TAB_WIDTH, LAST_COL));
        break;
    case LF:
        lineFeed();
        break;
    case CR:
        s.setCursor(s.cursorRow(), 0);
        break;
    default:
        // Other control codes inside a sequence are ignored.
        if (state_ == State::Ground) print(b);
        break;
    }
}

void AnsiDriver::print(std::uint8_t ch) {
    ScreenModel& s = screen_;
    noteChangeTo(s.cursorRow());
    s.at(s.cursorRow(), s.cursorCol()) = Cell{ch, attr_};
    if (s.cursorCol() == LAST_COL) {
        s.setCursor(s.cursorRow(), 0);
        lineFeed();
    } else {
        s.setCursor(s.cursorRow(), s.cursorCol() + 1);
    }
}

void AnsiDriver::lineFeed() {
    ScreenModel& s = screen_;
    if (s.cursorRow() == LAST_ROW) {
        s.scrollUp(1, 0, 0, LAST_ROW, LAST_COL, attr_);
        noteChangeTo(LAST_ROW);
    } else {
        s.setCursor(s.cursorRow() + 1, s.cursorCol());
    }
}

// A change whose last row is lastRow.
void AnsiDriver::noteChangeTo(int lastRow) {
    if (lastRow >= FIRST_WATCHED_ROW) ++bottomRowChanges_;
}

int AnsiDriver::param(int i, int fallback) const {
    if (i >= paramCount_ || params_[i] == 0) return fallback;
    return params_[i];
}

void AnsiDriver::dispatchCsi(std::uint8_t final) {
    ScreenModel& s = screen_;
    const int row = s.cursorRow(), col = s.cursorCol();
    switch (final) {
    case 'H':
    case 'f':
        s.setCursor(std::min(param(0, 1), SCREEN_ROWS) - 1, std::min(param(1, 1), SCREEN_COLUMNS) - 1);
        break;
    case 'A':
        s.setCursor(std::max(row - param(0, 1), 0), col);
        break;
    case 'B':
        s.setCursor(std::min(row + param(0, 1), LAST_ROW), col);
        break;
    case 'C':
        s.setCursor(row, std::min(col + param(0, 1), LAST_COL));
        break;
    case 'D':
        s.setCursor(row, std::max(col - param(0, 1), 0));
        break;
    case 's':
        savedRow_ = row;
        savedCol_ = col;
        break;
    case 'u':
        s.setCursor(savedRow_, savedCol_);
        break;
    case 'J':
        eraseDisplay(param(0, ERASE_TO_END));
        break;
    case 'K':
        eraseLine(param(0, ERASE_TO_END));
        break;
    case 'm':
        selectGraphicRendition();
        break;
    default:
        break;  // unknown: consumed silently
    }
}

void AnsiDriver::eraseDisplay(int mode) {
    ScreenModel& s = screen_;
    const int row = s.cursorRow(), col = s.cursorCol();
    switch (mode) {
    case ERASE_TO_END:
        s.scrollUp(0, row, col, row, LAST_COL, attr_);
        if (row < LAST_ROW) s.scrollUp(0, row + 1, 0, LAST_ROW, LAST_COL, attr_);
        noteChangeTo(LAST_ROW);
        break;
    case ERASE_TO_START:
        if (row > 0) s.scrollUp(0, 0, 0, row - 1, LAST_COL, attr_);
        s.scrollUp(0, row, 0, row, col, attr_);
        noteChangeTo(row);
        break;
    case ERASE_ALL:
        s.scrollUp(0, 0, 0, LAST_ROW, LAST_COL, attr_);
        s.setCursor(0, 0);
        noteChangeTo(LAST_ROW);
        break;
    default:
        break;
    }
}

void AnsiDriver::eraseLine(int mode) {
    ScreenModel& s = screen_;
    const int row = s.cursorRow(), col = s.cursorCol();
    switch (mode) {
    case ERASE_TO_END:
        s.scrollUp(0, row, col, row, LAST_COL, attr_);
        break;
    case ERASE_TO_START:
        s.scrollUp(0, row, 0, row, col, attr_);
        break;
    case ERASE_ALL:
        s.scrollUp(0, row, 0, row, LAST_COL, attr_);
        break;
    default:
        return;
    }
    noteChangeTo(row);
}

void AnsiDriver::selectGraphicRendition() {
    // No parameter at all means reset, as does an explicit 0.
    const int count = std::max(paramCount_, 1);
    for (int i = 0; i < count; ++i) {
        const int p = param(i, SGR_RESET);
        if (p == SGR_RESET) {
            foreground_ = DEFAULT_FOREGROUND;
            background_ = DEFAULT_BACKGROUND;
            bright_ = blink_ = reverse_ = false;
        } else if (p == SGR_BRIGHT) {
            bright_ = true;
        } else if (p == SGR_BLINK) {
            blink_ = true;
        } else if (p == SGR_REVERSE) {
            reverse_ = true;
        } else if (p >= SGR_FOREGROUND_FIRST && p <= SGR_FOREGROUND_LAST) {
            foreground_ = PC_COLOR_OF_ANSI[p - SGR_FOREGROUND_FIRST];
        } else if (p >= SGR_BACKGROUND_FIRST && p <= SGR_BACKGROUND_LAST) {
            background_ = PC_COLOR_OF_ANSI[p - SGR_BACKGROUND_FIRST];
        }
        // Concealed (8) and everything else: no effect on a PC text screen.
    }
    composeAttribute();
}

void AnsiDriver::composeAttribute() {
    const std::uint8_t fg = reverse_ ? background_ : foreground_;
    const std::uint8_t bg = reverse_ ? foreground_ : background_;
    attr_ = static_cast<std::uint8_t>((blink_ ? 1 : 0) << ATTR_BLINK_SHIFT | bg << ATTR_BACKGROUND_SHIFT |
                                      (bright_ ? 1 : 0) << ATTR_BRIGHT_SHIFT | fg);
}

AnsiDriver& standardOutputDriver() {
    static AnsiDriver driver(screen());
    return driver;
}

void writeStandardOutput(std::string_view bytes) { standardOutputDriver().write(bytes); }

}  // namespace platform
