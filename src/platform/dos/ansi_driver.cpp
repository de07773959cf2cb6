#include "platform/dos/ansi_driver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/host/console/console.h"
#include "platform/machine/byte_lanes.h"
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
// Every larger parameter has no effect, as this one.
constexpr int SGR_NO_EFFECT = SGR_BACKGROUND_LAST + 1;

constexpr std::uint8_t SGR_FINAL = 'm';
constexpr std::uint8_t ERASE_IN_LINE_FINAL = 'K';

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

// The rendition: the attribute byte's bits as they are without reverse video, and
// reverse video above them.
constexpr std::uint16_t RENDITION_FOREGROUND = 0x007;
constexpr std::uint16_t RENDITION_BRIGHT = 0x008;
constexpr std::uint16_t RENDITION_BACKGROUND = 0x070;
constexpr std::uint16_t RENDITION_BLINK = 0x080;
constexpr std::uint16_t RENDITION_REVERSE = 0x100;
constexpr std::uint16_t RENDITION_ALL = 0x1FF;
constexpr int RENDITION_BACKGROUND_SHIFT = 4;
constexpr std::uint16_t DEFAULT_RENDITION = PC_LIGHT_GREY;  // on black

// What SGR parameters do to the rendition: the bits they keep, then the bits they
// set. One parameter's is in a table, so that a sequence costs no chain of tests,
// and a sequence's is one of these too.
struct SgrEffect {
    std::uint16_t keep = RENDITION_ALL;
    std::uint16_t set = 0;
    SgrEffect then(int param) const;
    SgrEffect then(SgrEffect next) const { return {static_cast<std::uint16_t>(keep & next.keep), next.on(set)}; }
    std::uint16_t on(std::uint16_t rendition) const { return static_cast<std::uint16_t>((rendition & keep) | set); }
};

constexpr std::array<SgrEffect, SGR_NO_EFFECT + 1> SGR_EFFECTS = [] {
    std::array<SgrEffect, SGR_NO_EFFECT + 1> t{};
    t[SGR_RESET] = {0, DEFAULT_RENDITION};
    t[SGR_BRIGHT].set = RENDITION_BRIGHT;
    t[SGR_BLINK].set = RENDITION_BLINK;
    t[SGR_REVERSE].set = RENDITION_REVERSE;
    for (int c = 0; c <= SGR_FOREGROUND_LAST - SGR_FOREGROUND_FIRST; ++c)
        t[SGR_FOREGROUND_FIRST + c] = {RENDITION_ALL & ~RENDITION_FOREGROUND, PC_COLOR_OF_ANSI[c]};
    for (int c = 0; c <= SGR_BACKGROUND_LAST - SGR_BACKGROUND_FIRST; ++c)
        t[SGR_BACKGROUND_FIRST + c] = {RENDITION_ALL & ~RENDITION_BACKGROUND,
                                       static_cast<std::uint16_t>(PC_COLOR_OF_ANSI[c] << RENDITION_BACKGROUND_SHIFT)};
    // Concealed (8) and everything else: no effect on a PC text screen.
    return t;
}();

SgrEffect SgrEffect::then(int param) const { return then(SGR_EFFECTS[static_cast<std::size_t>(std::min(param, SGR_NO_EFFECT))]); }

std::uint8_t attributeOf(std::uint16_t rendition) {
    if (!(rendition & RENDITION_REVERSE)) return static_cast<std::uint8_t>(rendition);
    const int fg = rendition & RENDITION_FOREGROUND;
    const int bg = (rendition & RENDITION_BACKGROUND) >> RENDITION_BACKGROUND_SHIFT;
    return static_cast<std::uint8_t>((rendition & (RENDITION_BLINK | RENDITION_BRIGHT)) |
                                     fg << RENDITION_BACKGROUND_SHIFT | bg);
}

// What a byte outside a sequence is: drawn as a character, or one of the controls.
enum class GroundClass : std::uint8_t { Drawn, Bell, Backspace, Tab, LineFeed, CarriageReturn, Escape };

constexpr std::array<GroundClass, 256> GROUND_CLASS = [] {
    std::array<GroundClass, 256> t{};  // Drawn
    t[BEL] = GroundClass::Bell;
    t[BS] = GroundClass::Backspace;
    t[TAB] = GroundClass::Tab;
    t[LF] = GroundClass::LineFeed;
    t[CR] = GroundClass::CarriageReturn;
    t[ESC] = GroundClass::Escape;
    return t;
}();

bool drawn(char b) { return GROUND_CLASS[static_cast<std::uint8_t>(b)] == GroundClass::Drawn; }

int nextTabStop(int col) { return std::min((col / TAB_WIDTH + 1) * TAB_WIDTH, LAST_COL); }

// A run of text is looked at 16 bytes at a time, the control codes among them
// found without a test per byte, and its cells stored several at a time: a word
// between colour changes is drawn without a loop whose end the processor must guess.
constexpr int VECTOR_BYTES = LANE_COUNT;
constexpr int HALF_VECTOR = VECTOR_BYTES / 2;
constexpr int QUARTER_VECTOR = VECTOR_BYTES / 4;
using Bytes = ByteLanes;
using HalfBytes = std::uint8_t __attribute__((vector_size(HALF_VECTOR)));
static_assert(sizeof(Cell) == 2, "a cell is its character, then its attribute");

// Which of 16 bytes are below the printable ones, one bit each.
unsigned belowPrintable(Bytes chars) { return laneMask(chars < splatLanes(FIRST_PRINTABLE)); }

// 16 characters in one attribute (attrs holds it in every byte) as cells.
void storeSixteen(Cell* cells, Bytes chars, Bytes attrs) {
    const Bytes first = __builtin_shufflevector(chars, attrs, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes last =
        __builtin_shufflevector(chars, attrs, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(static_cast<void*>(cells), &first, sizeof first);
    std::memcpy(static_cast<void*>(cells + HALF_VECTOR), &last, sizeof last);
}

void storeFour(Cell* cells, const char* chars, HalfBytes attrs) {
    HalfBytes c{};
    std::memcpy(&c, chars, QUARTER_VECTOR);
    const HalfBytes out = __builtin_shufflevector(c, attrs, 0, 8, 1, 9, 2, 10, 3, 11);
    std::memcpy(static_cast<void*>(cells), &out, sizeof out);
}

// The smaller of a and b by arithmetic: a branch on a word's length is one the
// processor cannot guess.
int smaller(int a, int b) {
    const int d = b - a;
    return a + (d & (d >> (std::numeric_limits<int>::digits)));
}

// Fewer than 16 characters as cells, by stores that overlap rather than a loop.
void storeFew(Cell* cells, const char* chars, int count, std::uint8_t attr) {
    if (count >= QUARTER_VECTOR) {
        const HalfBytes attrs = HalfBytes{} + attr;
        const int last = count - QUARTER_VECTOR;
        const int second = smaller(QUARTER_VECTOR, last), third = smaller(2 * QUARTER_VECTOR, last);
        storeFour(cells, chars, attrs);
        storeFour(cells + second, chars + second, attrs);
        storeFour(cells + third, chars + third, attrs);
        storeFour(cells + last, chars + last, attrs);
    } else if (count > 0) {
        const int last = count - 1, middle = last / 2;
        cells[0] = Cell{static_cast<std::uint8_t>(chars[0]), attr};
        cells[middle] = Cell{static_cast<std::uint8_t>(chars[middle]), attr};
        cells[last] = Cell{static_cast<std::uint8_t>(chars[last]), attr};
    }
}

// Draws the characters from p on, in attr, into the cells from `cells` until a byte
// that is not drawn, `room` cells, or the end of the text (which began at `begin`);
// how many (at least one, p is drawn).
int drawRun(Cell* cells, const char* begin, const char* p, const char* end, int room, std::uint8_t attr) {
    const int limit = static_cast<int>(std::min<std::ptrdiff_t>(end - p, room));
    int n = 0;
    while (n < limit) {
        const std::ptrdiff_t left = end - (p + n);
        unsigned below;
        if (left >= VECTOR_BYTES) {
            const Bytes chars = loadLanes(p + n);
            below = belowPrintable(chars);
            if (below == 0 && limit - n >= VECTOR_BYTES) {
                storeSixteen(cells + n, chars, splatLanes(attr));
                n += VECTOR_BYTES;
                continue;
            }
        } else if (end - begin >= VECTOR_BYTES) {
            // The text's last 16 bytes, and of them those from here on.
            below = belowPrintable(loadLanes(end - VECTOR_BYTES)) >> (VECTOR_BYTES - left);
        } else {
            below = 0;
            for (int i = 0; i < left; ++i) below |= unsigned{static_cast<std::uint8_t>(p[n + i]) < FIRST_PRINTABLE} << i;
        }
        const int count = std::min(std::countr_zero(below | 1u << VECTOR_BYTES), limit - n);
        storeFew(cells + n, p + n, count, attr);
        n += count;
        if (n == limit || !drawn(p[n])) break;
        cells[n] = Cell{static_cast<std::uint8_t>(p[n]), attr};  // a control shown as a character
        ++n;
    }
    return n;
}

// The set bits of a word in a few operations: for the baseline processor the
// compiler's own count is a call.
int bitCount(std::uint64_t x) {
    constexpr std::uint64_t PAIRS = 0x5555555555555555u, NIBBLES = 0x3333333333333333u,
                            BYTES = 0x0F0F0F0F0F0F0F0Fu, SUM = 0x0101010101010101u;
    constexpr int TOP_BYTE = 56;
    x -= (x >> 1) & PAIRS;
    x = (x & NIBBLES) + ((x >> 2) & NIBBLES);
    x = (x + (x >> 4)) & BYTES;
    return static_cast<int>((x * SUM) >> TOP_BYTE);
}

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool isPrivateMarker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }  // < = > ?
bool isSubParameter(std::uint8_t b) { return b == ':'; }
bool isIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isEscapeFinal(std::uint8_t b) { return b >= 0x30 && b <= 0x7E; }

}  // namespace

// Plain text is looked at 64 bytes at a time, as bit masks: a display line holds a
// sequence every few characters, and a test per byte at each of their edges is a
// branch the processor cannot guess. After each ESC comes '['; from two bytes after
// it, adding a bit to the mask of digits and separators carries through the
// parameters to the byte after them, the final, which must be m or K.
bool AnsiDriver::plain(std::string_view text, PlainText& out) {
    constexpr int BLOCK = 64;
    constexpr int TOP = BLOCK - 1;
    const std::size_t size = text.size();
    int width = 0;
    std::uint64_t openStart = 0, openBracket = 0, openParameters = 0;  // carried into the next block
    std::size_t lastEscape = 0;
    bool escapeSeen = false;
    for (std::size_t at = 0; at < size || at == 0; at += BLOCK) {
        const std::size_t count = std::min<std::size_t>(BLOCK, size - at);
        std::uint8_t padded[BLOCK] = {};
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
        if (count < BLOCK) {
            if (count) std::memcpy(padded, bytes, count);
            bytes = padded;
        }
        std::uint64_t escapes = 0, brackets = 0, parameters = 0, finals = 0, controls = 0;
        for (int lane = 0; lane < BLOCK; lane += VECTOR_BYTES) {
            const Bytes v = loadLanes(bytes + lane);
            auto bits = [lane](auto m) { return static_cast<std::uint64_t>(laneMask(m)) << lane; };
            escapes |= bits(v == splatLanes(ESC));
            brackets |= bits(v == splatLanes(CSI_INTRODUCER));
            parameters |= bits(((v >= splatLanes('0')) & (v <= splatLanes('9'))) | (v == splatLanes(PARAM_SEPARATOR)));
            finals |= bits((v == splatLanes(SGR_FINAL)) | (v == splatLanes(ERASE_IN_LINE_FINAL)));
            // BEL, BS, TAB, LF and CR; other control codes are drawn.
            controls |= bits(((v >= splatLanes(BEL)) & (v <= splatLanes(LF))) | (v == splatLanes(CR)));
        }
        const std::uint64_t inText = count == BLOCK ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        escapes &= inText;
        if (controls & inText) return false;
        if (escapes) {
            lastEscape = at + static_cast<std::size_t>(TOP - std::countl_zero(escapes));
            escapeSeen = true;
        }
        const std::uint64_t bracketAt = escapes << 1 | openBracket;
        if (bracketAt & inText & ~brackets) return false;
        const std::uint64_t startAt = escapes << 2 | openStart;
        const std::uint64_t sum = parameters + startAt;
        const std::uint64_t total = sum + openParameters;
        const bool carried = sum < parameters || total < sum;
        const std::uint64_t finalAt = total & ~parameters;
        if (finalAt & inText & ~finals) return false;
        const std::uint64_t sequences = (escapes | bracketAt | (total ^ parameters)) & inText;
        width += static_cast<int>(count) - bitCount(sequences);
        openBracket = escapes >> TOP;
        openStart = escapes >> (TOP - 1);
        openParameters = carried ? 1 : 0;
        // A sequence whose final is past the text's end is open.
        if (at + BLOCK >= size) {
            const bool open = count == BLOCK ? (openBracket | openStart | openParameters) != 0
                                             : ((bracketAt | startAt | finalAt) & ~inText) != 0;
            out.open = open && escapeSeen ? static_cast<int>(size - lastEscape) : 0;
            break;
        }
    }
    out.width = width;
    return true;
}

AnsiDriver::RenditionChange AnsiDriver::renditionOf(std::string_view text) {
    // Nothing before the last plain reset counts; the second form is looked for
    // only after the first, so a long text is not searched through for it.
    std::size_t from = text.rfind("\x1b[0m");
    if (from == std::string_view::npos) from = 0;
    if (const std::size_t at = text.substr(from).rfind("\x1b[m"); at != std::string_view::npos) from += at;
    SgrEffect rendition;
    const char* p = text.data() + from;
    const char* const end = text.data() + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, ESC, static_cast<std::size_t>(end - p))))) {
        // As ground() reads them: values held at the bound, parameters past the last
        // slot dropped, an empty one and one after a last separator 0.
        if (end - p < 2) break;  // left open
        p += 2;
        int count = 0, value = 0;
        bool started = false;
        SgrEffect effect;
        for (; p < end; ++p) {
            const unsigned digit = static_cast<std::uint8_t>(*p) - unsigned{'0'};
            if (digit <= 9) {
                value = std::min(value * 10 + static_cast<int>(digit), MAX_PARAM_VALUE);
                started = true;
                continue;
            }
            if (*p != PARAM_SEPARATOR) break;
            if (count < MAX_PARAMS) {
                ++count;
                effect = effect.then(value);
            }
            value = 0;
            started = true;
        }
        if (p == end) break;  // left open
        if (static_cast<std::uint8_t>(*p++) != SGR_FINAL) continue;
        if (started && count < MAX_PARAMS) {
            ++count;
            effect = effect.then(value);
        }
        if (count == 0) effect = effect.then(SGR_RESET);
        rendition = rendition.then(effect);
    }
    return {rendition.keep, rendition.set};
}

void AnsiDriver::passOver(RenditionChange change) {
    rendition_ = SgrEffect{change.keep, change.set}.on(rendition_);
    attr_ = attributeOf(rendition_);
}

void AnsiDriver::reset() {
    state_ = State::Ground;
    std::fill(std::begin(params_), std::end(params_), 0);
    paramCount_ = 0;
    paramStarted_ = false;
    privateMarker_ = false;
    rendition_ = DEFAULT_RENDITION;
    attr_ = attributeOf(rendition_);
    savedRow_ = savedCol_ = 0;
    bottomRowChanges_ = 0;
}

void AnsiDriver::write(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto b = static_cast<std::uint8_t>(*p);
        // ESC starts afresh in any state, as in feed().
        if (b == ESC) state_ = State::Ground;
        if (state_ == State::Ground) {
            p = ground(bytes.data(), p, end);
            if (p < end) feed(static_cast<std::uint8_t>(*p++));
        } else if (state_ == State::Csi && (isDigit(b) || b == PARAM_SEPARATOR)) {
            p = csiParameters(p, end);
        } else {
            feed(static_cast<std::uint8_t>(*p++));
        }
    }
}

// Text, line controls and whole control sequences of the usual kind (ESC [, digits
// and separators, a final byte) in one pass, with what feed() would do byte by byte.
// The cursor is kept here and given to the screen once at the end, which then counts
// one change for all. Stops at the end, or before a byte left to feed(): BEL, or an
// ESC that starts another kind of sequence or one the text ends inside (feed() then
// takes it from its ESC, and escape() sets the parameters afresh).
const char* AnsiDriver::ground(const char* const begin, const char* p, const char* const end) {
    ScreenModel& s = screen_;
    int row = s.cursorRow(), col = s.cursorCol();
    Cell* line = s.line(row);
    // Held here: a cell is bytes, and a store of one could be a store to any member.
    std::uint8_t attr = attr_;
    bool moved = false;
    while (p < end) {
        const GroundClass kind = GROUND_CLASS[static_cast<std::uint8_t>(*p)];
        // Text first, up to the end of the row: text between colour changes is most
        // of what a screen file holds.
        if (kind == GroundClass::Drawn) {
            const int n = drawRun(line + col, begin, p, end, SCREEN_COLUMNS - col, attr);
            p += n;
            col += n;
            noteChangeTo(row);
            moved = true;
            if (col == SCREEN_COLUMNS) {
                col = 0;
                row = lineFeed(row);
                line = s.line(row);
            }
            continue;
        }
        switch (kind) {
        case GroundClass::Drawn:
            break;
        case GroundClass::CarriageReturn:
            col = 0;
            moved = true;
            ++p;
            break;
        case GroundClass::LineFeed:
            row = lineFeed(row);
            line = s.line(row);
            moved = true;
            ++p;
            break;
        case GroundClass::Backspace:
            if (col > 0) {
                --col;
                moved = true;
            }
            ++p;
            break;
        case GroundClass::Tab:
            col = nextTabStop(col);
            moved = true;
            ++p;
            break;
        case GroundClass::Escape: {
            const char* q = p + 1;
            if (q == end || static_cast<std::uint8_t>(*q) != CSI_INTRODUCER) goto leave;
            // As parameterByte(): parameters past the last slot are dropped. What
            // they would do to the rendition is worked out as they come, and done if
            // the final byte is SGR's.
            int count = 0, value = 0;
            bool started = false;
            SgrEffect effect;
            std::uint8_t final = 0;
            // Parameters of one or two digits, a parameter at a time while three bytes
            // are left to look at; anything else goes on byte by byte below.
            for (++q; end - q >= 3;) {
                const unsigned first = static_cast<std::uint8_t>(q[0]) - unsigned{'0'};
                const unsigned second = static_cast<std::uint8_t>(q[1]) - unsigned{'0'};
                if (first > 9) break;
                const bool two = second <= 9;
                value = static_cast<int>(two ? first * 10 + second : first);
                q += two ? 2 : 1;
                started = true;
                if (static_cast<std::uint8_t>(*q) != PARAM_SEPARATOR) break;
                if (count < MAX_PARAMS) {
                    params_[count++] = value;
                    effect = effect.then(value);
                }
                value = 0;
                ++q;
            }
            for (;; ++q) {
                if (q == end) goto leave;
                final = static_cast<std::uint8_t>(*q);
                const unsigned digit = final - unsigned{'0'};
                if (digit <= 9) {
                    value = std::min(value * 10 + static_cast<int>(digit), MAX_PARAM_VALUE);
                    started = true;
                    continue;
                }
                if (final != PARAM_SEPARATOR) break;
                if (count < MAX_PARAMS) {
                    params_[count++] = value;
                    effect = effect.then(value);
                }
                value = 0;
                started = true;
            }
            if (!isFinal(final)) goto leave;
            p = q + 1;
            if (started && count < MAX_PARAMS) {
                params_[count++] = value;
                effect = effect.then(value);
            }
            if (final == SGR_FINAL) {
                // No parameter at all means reset.
                if (count == 0) effect = effect.then(SGR_RESET);
                rendition_ = effect.on(rendition_);
                attr = attr_ = attributeOf(rendition_);
                break;
            }
            paramCount_ = count;
            Place at{row, col};
            if (dispatchCsi(final, at)) {
                row = at.row;
                col = at.col;
                moved = true;
                line = s.line(row);
            }
            break;
        }
        case GroundClass::Bell:
            goto leave;
        }
    }
leave:
    if (moved) s.setCursor(row, col);
    return p;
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
        if (privateMarker_) return;
        ScreenModel& s = screen_;
        Place at{s.cursorRow(), s.cursorCol()};
        if (dispatchCsi(b, at)) s.setCursor(at.row, at.col);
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
    int row = s.cursorRow();
    switch (b) {
    case BEL:
        s.ringBell();
        consoleBackend().bell();
        break;
    case BS:
        if (s.cursorCol() > 0) s.setCursor(row, s.cursorCol() - 1);
        break;
    case TAB:
        s.setCursor(row, nextTabStop(s.cursorCol()));
        break;
    case LF:
        s.setCursor(lineFeed(row), s.cursorCol());
        break;
    case CR:
        s.setCursor(row, 0);
        break;
    default:
        // Other control codes inside a sequence are ignored.
        if (state_ == State::Ground) print(b);
        break;
    }
}

void AnsiDriver::print(std::uint8_t ch) {
    ScreenModel& s = screen_;
    int row = s.cursorRow(), col = s.cursorCol();
    noteChangeTo(row);
    s.at(row, col) = Cell{ch, attr_};
    if (col == LAST_COL) {
        col = 0;
        row = lineFeed(row);
    } else {
        ++col;
    }
    s.setCursor(row, col);
}

// The row below, or the whole screen scrolled at the bottom row.
int AnsiDriver::lineFeed(int row) {
    if (row < LAST_ROW) return row + 1;
    screen_.scrollUp(1, 0, 0, LAST_ROW, LAST_COL, attr_);
    noteChangeTo(LAST_ROW);
    return row;
}

// A change whose last row is lastRow.
void AnsiDriver::noteChangeTo(int lastRow) {
    if (lastRow >= FIRST_WATCHED_ROW) ++bottomRowChanges_;
}

int AnsiDriver::param(int i, int fallback) const {
    if (i >= paramCount_ || params_[i] == 0) return fallback;
    return params_[i];
}

// A control sequence's final byte, on the cursor `at`; whether the screen was
// changed or the cursor moved (set anew by the caller).
bool AnsiDriver::dispatchCsi(std::uint8_t final, Place& at) {
    switch (final) {
    case 'H':
    case 'f':
        at.row = std::min(param(0, 1), SCREEN_ROWS) - 1;
        at.col = std::min(param(1, 1), SCREEN_COLUMNS) - 1;
        return true;
    case 'A':
        at.row = std::max(at.row - param(0, 1), 0);
        return true;
    case 'B':
        at.row = std::min(at.row + param(0, 1), LAST_ROW);
        return true;
    case 'C':
        at.col = std::min(at.col + param(0, 1), LAST_COL);
        return true;
    case 'D':
        at.col = std::max(at.col - param(0, 1), 0);
        return true;
    case 's':
        savedRow_ = at.row;
        savedCol_ = at.col;
        return false;
    case 'u':
        at = {savedRow_, savedCol_};
        return true;
    case 'J': {
        const int mode = param(0, ERASE_TO_END);
        eraseDisplay(mode, at);
        return mode <= ERASE_ALL;
    }
    case 'K': {
        const int mode = param(0, ERASE_TO_END);
        eraseLine(mode, at);
        return mode <= ERASE_ALL;
    }
    case SGR_FINAL:
        selectGraphicRendition();
        return false;
    default:
        return false;  // unknown: consumed silently
    }
}

void AnsiDriver::eraseDisplay(int mode, Place& at) {
    ScreenModel& s = screen_;
    const int row = at.row, col = at.col;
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
        at = {0, 0};
        noteChangeTo(LAST_ROW);
        break;
    default:
        break;
    }
}

void AnsiDriver::eraseLine(int mode, Place at) {
    ScreenModel& s = screen_;
    const int row = at.row, col = at.col;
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
    SgrEffect effect;
    for (int i = 0; i < count; ++i) effect = effect.then(param(i, SGR_RESET));
    rendition_ = effect.on(rendition_);
    attr_ = attributeOf(rendition_);
}

AnsiDriver& standardOutputDriver() {
    // Held text goes first, whoever writes or asks.
    static AnsiDriver driver(machineScreen);
    if (heldTextDrawer) [[unlikely]]
        drawHeldText();
    return driver;
}

void writeStandardOutput(std::string_view bytes) { standardOutputDriver().write(bytes); }

}  // namespace platform
