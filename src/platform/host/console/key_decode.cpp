#include "platform/host/console/key_decode.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/host/console/cp437.h"
#include "platform/machine/control_codes.h"
#include "platform/machine/scan_codes.h"

namespace platform {

namespace {

constexpr KeyEvent NONE{};
constexpr std::uint8_t EXTENDED = EXTENDED_KEY;

using ascii::ESC;
constexpr std::uint8_t CSI_INTRODUCER = '[';
constexpr std::uint8_t SS3_INTRODUCER = 'O';
constexpr std::uint8_t FIRST_PRINTABLE = 0x20;
constexpr std::uint8_t LAST_ASCII = 0x7F;
// Terminals send DEL for the Backspace key.
constexpr std::uint8_t TERMINAL_BACKSPACE = ascii::DEL;
constexpr KeyEvent BACKSPACE_KEY{ascii::BS, scan::BACKSPACE};
constexpr KeyEvent ESC_KEY{ESC, scan::ESC};
constexpr KeyEvent ALT_O_KEY{EXTENDED, scan::O};

constexpr KeyEvent key(std::uint8_t ch, std::uint8_t scan) { return KeyEvent{ch, scan}; }
constexpr KeyEvent ext(std::uint8_t scan) { return KeyEvent{EXTENDED, scan}; }

constexpr KeyRow letter(const char* name, char lower, std::uint8_t scan) {
    const auto ch = static_cast<std::uint8_t>(lower);
    return KeyRow{name, key(ch, scan), key(ch - 0x20, scan), key(ch - 0x60, scan), ext(scan)};
}

constexpr KeyRow symbol(const char* name, char plain, char shifted, std::uint8_t scan,
                        KeyEvent ctrl = NONE, KeyEvent alt = NONE) {
    return KeyRow{name, key(static_cast<std::uint8_t>(plain), scan),
                  key(static_cast<std::uint8_t>(shifted), scan), ctrl, alt};
}

// F1-F10: one scan code per modifier, the terminal's codes numbered the same way.
constexpr KeyRow functionKey(const char* name, int n) {
    using scan::functionKey;
    return KeyRow{name,
                  ext(functionKey(scan::F1, n)),
                  ext(functionKey(scan::SHIFT_F1, n)),
                  ext(functionKey(scan::CTRL_F1, n)),
                  ext(functionKey(scan::ALT_F1, n)),
                  KEY_F(n),
                  KEY_F(n + 12),
                  KEY_F(n + 24),
                  KEY_F(n + 48)};
}

// The grey cursor keys give the same pair with Shift as without.
constexpr KeyRow cursorKey(const char* name, std::uint8_t scan, int curses, int cursesShifted) {
    return KeyRow{name, ext(scan), ext(scan), NONE, NONE, curses, cursesShifted};
}

// In scan-code order, which is also the order a byte is looked up in: a control
// byte that is also a dedicated key (BS, TAB, CR, ESC) is that key, not Ctrl-letter.
// Left out: Ctrl-2 (NUL, which the door would take for an extended key) and
// Ctrl-Enter, Ctrl-Backspace and Alt-Esc (terminals do not tell them apart).
constexpr KeyRow KEY_TABLE[] = {
    {"Esc", ESC_KEY, ESC_KEY, NONE, NONE},
    symbol("1", '1', '!', 0x02, NONE, ext(0x78)),
    symbol("2", '2', '@', 0x03, NONE, ext(0x79)),
    symbol("3", '3', '#', 0x04, NONE, ext(0x7A)),
    symbol("4", '4', '$', 0x05, NONE, ext(0x7B)),
    symbol("5", '5', '%', 0x06, NONE, ext(0x7C)),
    symbol("6", '6', '^', 0x07, key(0x1E, 0x07), ext(0x7D)),
    symbol("7", '7', '&', 0x08, NONE, ext(0x7E)),
    symbol("8", '8', '*', 0x09, NONE, ext(0x7F)),
    symbol("9", '9', '(', 0x0A, NONE, ext(0x80)),
    symbol("0", '0', ')', 0x0B, NONE, ext(0x81)),
    symbol("-", '-', '_', 0x0C, key(0x1F, 0x0C), ext(0x82)),
    symbol("=", '=', '+', 0x0D, NONE, ext(0x83)),
    {"Backspace", BACKSPACE_KEY, BACKSPACE_KEY, NONE, NONE, KEY_BACKSPACE},
    {"Tab", key(ascii::TAB, scan::TAB), ext(scan::TAB), NONE, NONE, 0, KEY_BTAB},
    letter("Q", 'q', scan::Q),
    letter("W", 'w', scan::W),
    letter("E", 'e', scan::E),
    letter("R", 'r', scan::R),
    letter("T", 't', scan::T),
    letter("Y", 'y', scan::Y),
    letter("U", 'u', scan::U),
    letter("I", 'i', scan::I),
    letter("O", 'o', scan::O),
    letter("P", 'p', scan::P),
    symbol("[", '[', '{', 0x1A, key(ESC, 0x1A)),
    symbol("]", ']', '}', 0x1B, key(0x1D, 0x1B)),
    {"Enter", key(ascii::CR, scan::ENTER), key(ascii::CR, scan::ENTER), NONE, NONE, KEY_ENTER},
    letter("A", 'a', scan::A),
    letter("S", 's', scan::S),
    letter("D", 'd', scan::D),
    letter("F", 'f', scan::F),
    letter("G", 'g', scan::G),
    letter("H", 'h', scan::H),
    letter("J", 'j', scan::J),
    letter("K", 'k', scan::K),
    letter("L", 'l', scan::L),
    symbol(";", ';', ':', 0x27),
    symbol("'", '\'', '"', 0x28),
    symbol("`", '`', '~', 0x29),
    symbol("\\", '\\', '|', 0x2B, key(0x1C, 0x2B)),
    letter("Z", 'z', scan::Z),
    letter("X", 'x', scan::X),
    letter("C", 'c', scan::C),
    letter("V", 'v', scan::V),
    letter("B", 'b', scan::B),
    letter("N", 'n', scan::N),
    letter("M", 'm', scan::M),
    symbol(",", ',', '<', 0x33),
    symbol(".", '.', '>', 0x34),
    symbol("/", '/', '?', 0x35),
    {"Space", key(' ', scan::SPACE), key(' ', scan::SPACE), key(' ', scan::SPACE), NONE},
    functionKey("F1", 1),
    functionKey("F2", 2),
    functionKey("F3", 3),
    functionKey("F4", 4),
    functionKey("F5", 5),
    functionKey("F6", 6),
    functionKey("F7", 7),
    functionKey("F8", 8),
    functionKey("F9", 9),
    functionKey("F10", 10),
    cursorKey("Home", scan::HOME, KEY_HOME, KEY_SHOME),
    cursorKey("Up", scan::UP, KEY_UP, KEY_SR),
    cursorKey("PgUp", scan::PAGE_UP, KEY_PPAGE, KEY_SPREVIOUS),
    cursorKey("Left", scan::LEFT, KEY_LEFT, KEY_SLEFT),
    cursorKey("Right", scan::RIGHT, KEY_RIGHT, KEY_SRIGHT),
    cursorKey("End", scan::END, KEY_END, KEY_SEND),
    cursorKey("Down", scan::DOWN, KEY_DOWN, KEY_SF),
    cursorKey("PgDn", scan::PAGE_DOWN, KEY_NPAGE, KEY_SNEXT),
    cursorKey("Ins", scan::INSERT, KEY_IC, KEY_SIC),
    cursorKey("Del", scan::DELETE, KEY_DC, KEY_SDC),
};

bool isSet(KeyEvent k) { return k.ch != 0 || k.scan != 0; }

bool isCursesCode(int input) { return input >= KEY_MIN; }

// The row and pair whose character is b, unmodified keys first, then Shift, then Ctrl.
std::optional<KeyEvent> byteKey(std::uint8_t b, bool withCtrl) {
    for (const KeyRow& r : KEY_TABLE)
        if (isSet(r.plain) && r.plain.ch == b) return r.plain;
    for (const KeyRow& r : KEY_TABLE)
        if (isSet(r.shift) && r.shift.ch == b) return r.shift;
    if (withCtrl)
        for (const KeyRow& r : KEY_TABLE)
            if (isSet(r.ctrl) && r.ctrl.ch == b) return r.ctrl;
    return std::nullopt;
}

const KeyRow* rowForByte(std::uint8_t b) {
    for (const KeyRow& r : KEY_TABLE)
        if ((isSet(r.plain) && r.plain.ch == b) || (isSet(r.shift) && r.shift.ch == b)) return &r;
    return nullptr;
}

const KeyRow* rowForCurses(int code) {
    for (const KeyRow& r : KEY_TABLE)
        if (code == r.cursesPlain || code == r.cursesShift || code == r.cursesCtrl || code == r.cursesAlt)
            return &r;
    return nullptr;
}

// UTF-8 lead bytes: how many continuation bytes follow, and the smallest code point
// that needs this many (anything below is an overlong form).
struct Utf8Lead {
    std::uint8_t low, high;
    int continuation;
    char32_t bits;  // mask of the lead's payload
    char32_t minimum;
};
constexpr Utf8Lead UTF8_LEADS[] = {
    {0xC2, 0xDF, 1, 0x1F, 0x80},
    {0xE0, 0xEF, 2, 0x0F, 0x800},
    {0xF0, 0xF4, 3, 0x07, 0x10000},
};
constexpr std::uint8_t CONTINUATION_MASK = 0xC0;
constexpr std::uint8_t CONTINUATION_TAG = 0x80;
constexpr char32_t CONTINUATION_BITS = 0x3F;

bool isCsiParameterOrIntermediate(int b) { return b >= 0x20 && b <= 0x3F; }
bool isSequenceFinal(int b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

std::span<const KeyRow> keyTable() { return KEY_TABLE; }

std::optional<KeyEvent> decodeCursesKey(int code) {
    if (!isCursesCode(code)) return std::nullopt;
    for (const KeyRow& r : KEY_TABLE) {
        if (code == r.cursesPlain) return r.plain;
        if (code == r.cursesShift) return r.shift;
        if (code == r.cursesCtrl && isSet(r.ctrl)) return r.ctrl;
        if (code == r.cursesAlt && isSet(r.alt)) return r.alt;
    }
    return std::nullopt;
}

std::optional<KeyEvent> decodeByte(std::uint8_t b) {
    if (b == TERMINAL_BACKSPACE) return BACKSPACE_KEY;
    if (b == 0 || b > LAST_ASCII) return std::nullopt;
    return byteKey(b, true);
}

std::optional<KeyEvent> decodeAlt(int input) {
    const KeyRow* r = nullptr;
    if (isCursesCode(input))
        r = rowForCurses(input);
    else if (input >= FIRST_PRINTABLE && input < LAST_ASCII)
        r = rowForByte(static_cast<std::uint8_t>(input));
    if (r && isSet(r->alt)) return r->alt;
    return std::nullopt;
}

void KeyDecoder::reset() {
    state_ = State::Ground;
    sequenceLength_ = 0;
    continuationLeft_ = 0;
}

void KeyDecoder::addByte(std::uint8_t b, Keys& out) {
    if (auto k = decodeByte(b)) out.add(*k);
}

void KeyDecoder::addCurses(int code, Keys& out) {
    if (auto k = decodeCursesKey(code)) out.add(*k);
}

// A byte or key code with nothing held before it.
void KeyDecoder::ground(int input, Keys& out) {
    if (isCursesCode(input)) {
        addCurses(input, out);
        return;
    }
    const auto b = static_cast<std::uint8_t>(input);
    if (b == ESC) {
        state_ = State::Escape;
        return;
    }
    if (b <= LAST_ASCII) {
        addByte(b, out);
        return;
    }
    for (const Utf8Lead& lead : UTF8_LEADS) {
        if (b >= lead.low && b <= lead.high) {
            state_ = State::Utf8;
            codePoint_ = b & lead.bits;
            continuationLeft_ = lead.continuation;
            minimumCodePoint_ = lead.minimum;
            return;
        }
    }
    // A stray continuation byte or an impossible lead: nothing.
}

KeyDecoder::Keys KeyDecoder::feed(int input, std::int64_t nowMicros) {
    Keys out;
    lastInput_ = nowMicros;
    switch (state_) {
    case State::Ground:
        ground(input, out);
        break;

    case State::Escape:
        state_ = State::Ground;
        if (input == ESC) {
            // Esc pressed twice: the first is a key, the second waits in turn.
            out.add(ESC_KEY);
            state_ = State::Escape;
        } else if (input == CSI_INTRODUCER) {
            state_ = State::Csi;
            sequenceLength_ = 0;
        } else if (input == SS3_INTRODUCER) {
            state_ = State::Ss3;
        } else if (auto alt = decodeAlt(input)) {
            out.add(*alt);
        } else {
            // No Alt form: more likely Esc typed just before the key.
            out.add(ESC_KEY);
            ground(input, out);
        }
        break;

    case State::Csi:
        if (isCursesCode(input) || !isCsiParameterOrIntermediate(input)) {
            state_ = State::Ground;
            // A final byte ends the unknown sequence; anything else breaks it off.
            if (!isSequenceFinal(input)) ground(input, out);
        } else if (++sequenceLength_ >= MAX_SEQUENCE) {
            state_ = State::Ground;
        }
        break;

    case State::Ss3:
        state_ = State::Ground;
        if (isCursesCode(input) || !isSequenceFinal(input)) {
            out.add(ALT_O_KEY);
            ground(input, out);
        }
        break;

    case State::Utf8:
        if (isCursesCode(input) ||
            (static_cast<std::uint8_t>(input) & CONTINUATION_MASK) != CONTINUATION_TAG) {
            state_ = State::Ground;
            ground(input, out);
            break;
        }
        codePoint_ = (codePoint_ << 6) | (static_cast<std::uint8_t>(input) & CONTINUATION_BITS);
        if (--continuationLeft_ == 0) {
            state_ = State::Ground;
            const int pc = codePoint_ >= minimumCodePoint_ ? unicodeToCp437(codePoint_) : -1;
            if (pc > 0) out.add(KeyEvent{static_cast<std::uint8_t>(pc), 0});
        }
        break;
    }
    return out;
}

KeyDecoder::Keys KeyDecoder::expire(std::int64_t nowMicros) {
    Keys out;
    if (state_ == State::Ground) return out;
    // A clock that went back counts as time passed.
    const std::int64_t waited = nowMicros - lastInput_;
    if (waited >= 0 && waited < ESC_TIMEOUT_MICROS) return out;
    if (state_ == State::Escape) out.add(ESC_KEY);
    if (state_ == State::Ss3) out.add(ALT_O_KEY);
    reset();
    return out;
}

}  // namespace platform
