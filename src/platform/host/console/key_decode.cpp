#include "platform/host/console/key_decode.h"

#include <string_view>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/host/cp437.h"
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

constexpr KeyEvent fn(int n) { return ext(scan::functionKey(scan::F1, n)); }
constexpr KeyEvent shiftFn(int n) { return ext(scan::functionKey(scan::SHIFT_F1, n)); }
constexpr KeyEvent ctrlFn(int n) { return ext(scan::functionKey(scan::CTRL_F1, n)); }
constexpr KeyEvent altFn(int n) { return ext(scan::functionKey(scan::ALT_F1, n)); }
constexpr KeyEvent UP_KEY = ext(scan::UP), DOWN_KEY = ext(scan::DOWN), LEFT_KEY = ext(scan::LEFT),
                   RIGHT_KEY = ext(scan::RIGHT), HOME_KEY = ext(scan::HOME), END_KEY = ext(scan::END),
                   INSERT_KEY = ext(scan::INSERT), DELETE_KEY = ext(scan::DELETE),
                   PAGE_UP_KEY = ext(scan::PAGE_UP), PAGE_DOWN_KEY = ext(scan::PAGE_DOWN);

constexpr std::uint8_t XTERM = dialectBit(KeyDialect::Xterm);
constexpr std::uint8_t RXVT = dialectBit(KeyDialect::Rxvt);
constexpr std::uint8_t LINUX = dialectBit(KeyDialect::Linux);
constexpr std::uint8_t EVERY = XTERM | RXVT | LINUX;

// The sequences terminals send for the keys the PC has, as they arrive when the
// terminfo entry in use does not list them (tmux under TERM=screen sends xterm's
// modified keys, for one). A modified key the key table has no pair for
// (Ctrl-Left, Shift-Alt-F1, ...) has no row and is dropped like any unknown one.
constexpr SequenceRow SEQUENCE_TABLE[] = {
    // xterm: F1-F4 as SS3 P-S, the others as CSI n ~; a modifier is a second
    // parameter, 1 + (Shift 1, Alt 2, Ctrl 4).
    {"OP", fn(1), EVERY},              {"OQ", fn(2), EVERY},
    {"OR", fn(3), EVERY},              {"OS", fn(4), EVERY},
    {"[15~", fn(5), EVERY},            {"[17~", fn(6), EVERY},
    {"[18~", fn(7), EVERY},            {"[19~", fn(8), EVERY},
    {"[20~", fn(9), EVERY},            {"[21~", fn(10), EVERY},
    {"[1;2P", shiftFn(1), EVERY},      {"[1;2Q", shiftFn(2), EVERY},
    {"[1;2R", shiftFn(3), EVERY},      {"[1;2S", shiftFn(4), EVERY},
    {"[15;2~", shiftFn(5), EVERY},     {"[17;2~", shiftFn(6), EVERY},
    {"[18;2~", shiftFn(7), EVERY},     {"[19;2~", shiftFn(8), EVERY},
    {"[20;2~", shiftFn(9), EVERY},     {"[21;2~", shiftFn(10), EVERY},
    {"[1;5P", ctrlFn(1), EVERY},       {"[1;5Q", ctrlFn(2), EVERY},
    {"[1;5R", ctrlFn(3), EVERY},       {"[1;5S", ctrlFn(4), EVERY},
    {"[15;5~", ctrlFn(5), EVERY},      {"[17;5~", ctrlFn(6), EVERY},
    {"[18;5~", ctrlFn(7), EVERY},      {"[19;5~", ctrlFn(8), EVERY},
    {"[20;5~", ctrlFn(9), EVERY},      {"[21;5~", ctrlFn(10), EVERY},
    {"[1;3P", altFn(1), EVERY},        {"[1;3Q", altFn(2), EVERY},
    {"[1;3R", altFn(3), EVERY},        {"[1;3S", altFn(4), EVERY},
    {"[15;3~", altFn(5), EVERY},       {"[17;3~", altFn(6), EVERY},
    {"[18;3~", altFn(7), EVERY},       {"[19;3~", altFn(8), EVERY},
    {"[20;3~", altFn(9), EVERY},       {"[21;3~", altFn(10), EVERY},
    // Older konsole (SS3 m P) and VTE (SS3 1;m P) keep the modified F1-F4 in SS3.
    {"O2P", shiftFn(1), EVERY},        {"O2Q", shiftFn(2), EVERY},
    {"O2R", shiftFn(3), EVERY},        {"O2S", shiftFn(4), EVERY},
    {"O5P", ctrlFn(1), EVERY},         {"O5Q", ctrlFn(2), EVERY},
    {"O5R", ctrlFn(3), EVERY},         {"O5S", ctrlFn(4), EVERY},
    {"O3P", altFn(1), EVERY},          {"O3Q", altFn(2), EVERY},
    {"O3R", altFn(3), EVERY},          {"O3S", altFn(4), EVERY},
    {"O1;2P", shiftFn(1), EVERY},      {"O1;2Q", shiftFn(2), EVERY},
    {"O1;2R", shiftFn(3), EVERY},      {"O1;2S", shiftFn(4), EVERY},
    {"O1;5P", ctrlFn(1), EVERY},       {"O1;5Q", ctrlFn(2), EVERY},
    {"O1;5R", ctrlFn(3), EVERY},       {"O1;5S", ctrlFn(4), EVERY},
    {"O1;3P", altFn(1), EVERY},        {"O1;3Q", altFn(2), EVERY},
    {"O1;3R", altFn(3), EVERY},        {"O1;3S", altFn(4), EVERY},
    // rxvt and PuTTY: F1-F4 as CSI 11-14 ~ (F5 as in xterm); rxvt's Ctrl ends in ^.
    {"[11~", fn(1), EVERY},            {"[12~", fn(2), EVERY},
    {"[13~", fn(3), EVERY},            {"[14~", fn(4), EVERY},
    {"[11^", ctrlFn(1), EVERY},        {"[12^", ctrlFn(2), EVERY},
    {"[13^", ctrlFn(3), EVERY},        {"[14^", ctrlFn(4), EVERY},
    {"[15^", ctrlFn(5), EVERY},        {"[17^", ctrlFn(6), EVERY},
    {"[18^", ctrlFn(7), EVERY},        {"[19^", ctrlFn(8), EVERY},
    {"[20^", ctrlFn(9), EVERY},        {"[21^", ctrlFn(10), EVERY},
    // The Linux console: F1-F5 as CSI [ A-E.
    {"[[A", fn(1), EVERY},             {"[[B", fn(2), EVERY},
    {"[[C", fn(3), EVERY},             {"[[D", fn(4), EVERY},
    {"[[E", fn(5), EVERY},
    // The VT220's F11-F20, CSI 23-34 ~ without 27 and 30, where the families part.
    // rxvt and PuTTY send Shift-F1..F10 as F11..F20. The console, with the keymaps
    // distributions load, sends Shift-F1..F8 as F13..F20 (its terminfo's kf13-kf20).
    // xterm sends F11 and F12 as 23 and 24 ~ and the rest never: in its family 23
    // and 24 stay F11 and F12, which the PC lacks, and from 25 on the rxvt reading
    // holds, PuTTY being what most often sends them under an xterm TERM.
    {"[23~", shiftFn(1), RXVT},        {"[24~", shiftFn(2), RXVT},
    {"[25~", shiftFn(3), RXVT | XTERM}, {"[26~", shiftFn(4), RXVT | XTERM},
    {"[28~", shiftFn(5), RXVT | XTERM}, {"[29~", shiftFn(6), RXVT | XTERM},
    {"[31~", shiftFn(7), RXVT | XTERM}, {"[32~", shiftFn(8), RXVT | XTERM},
    {"[33~", shiftFn(9), RXVT | XTERM}, {"[34~", shiftFn(10), RXVT | XTERM},
    {"[25~", shiftFn(1), LINUX},       {"[26~", shiftFn(2), LINUX},
    {"[28~", shiftFn(3), LINUX},       {"[29~", shiftFn(4), LINUX},
    {"[31~", shiftFn(5), LINUX},       {"[32~", shiftFn(6), LINUX},
    {"[33~", shiftFn(7), LINUX},       {"[34~", shiftFn(8), LINUX},
    // Cursor keys, normal (CSI) and application (SS3) mode, and xterm's Shift
    // (the PC gives its grey keys the same pair with Shift as without).
    {"[A", UP_KEY, EVERY},             {"OA", UP_KEY, EVERY},             {"[1;2A", UP_KEY, EVERY},
    {"[B", DOWN_KEY, EVERY},           {"OB", DOWN_KEY, EVERY},           {"[1;2B", DOWN_KEY, EVERY},
    {"[C", RIGHT_KEY, EVERY},          {"OC", RIGHT_KEY, EVERY},          {"[1;2C", RIGHT_KEY, EVERY},
    {"[D", LEFT_KEY, EVERY},           {"OD", LEFT_KEY, EVERY},           {"[1;2D", LEFT_KEY, EVERY},
    {"[H", HOME_KEY, EVERY},           {"OH", HOME_KEY, EVERY},           {"[1;2H", HOME_KEY, EVERY},
    {"[F", END_KEY, EVERY},            {"OF", END_KEY, EVERY},            {"[1;2F", END_KEY, EVERY},
    // The editing keys as CSI n ~: Home and End are 1 and 4 on the console,
    // screen and PuTTY, 7 and 8 on rxvt.
    {"[1~", HOME_KEY, EVERY},          {"[7~", HOME_KEY, EVERY},
    {"[4~", END_KEY, EVERY},           {"[8~", END_KEY, EVERY},
    {"[2~", INSERT_KEY, EVERY},        {"[2;2~", INSERT_KEY, EVERY},
    {"[3~", DELETE_KEY, EVERY},        {"[3;2~", DELETE_KEY, EVERY},
    {"[5~", PAGE_UP_KEY, EVERY},       {"[5;2~", PAGE_UP_KEY, EVERY},
    {"[6~", PAGE_DOWN_KEY, EVERY},     {"[6;2~", PAGE_DOWN_KEY, EVERY},
    // rxvt's Shift: lower-case finals for the arrows, $ for the editing keys.
    {"[a", UP_KEY, EVERY},             {"[b", DOWN_KEY, EVERY},
    {"[c", RIGHT_KEY, EVERY},          {"[d", LEFT_KEY, EVERY},
    {"[7$", HOME_KEY, EVERY},          {"[8$", END_KEY, EVERY},
    {"[2$", INSERT_KEY, EVERY},        {"[3$", DELETE_KEY, EVERY},
    {"[5$", PAGE_UP_KEY, EVERY},       {"[6$", PAGE_DOWN_KEY, EVERY},
};

// A part of TERM that names its family; the first that matches counts.
struct TermFamily {
    std::string_view part;
    KeyDialect dialect;
};
constexpr TermFamily TERM_FAMILIES[] = {
    {"rxvt", KeyDialect::Rxvt},  // also screen.rxvt, screen's entry for use inside rxvt
    {"putty", KeyDialect::Rxvt},
    {"linux", KeyDialect::Linux},
};

// rxvt's and PuTTY's terminfo number the function keys as the terminal sends them:
// Shift-F1 is kf11 (the bytes of F11), Ctrl-F1 kf23. The key table follows
// ncurses' own numbering (Shift-F1 kf13, Ctrl-F1 kf25), two higher from kf11 on.
constexpr int RXVT_FIRST_RENUMBERED = 11;
constexpr int RXVT_RENUMBERING = 2;
constexpr int LAST_CURSES_FUNCTION_KEY = 63;

int inTableNumbering(int code, KeyDialect dialect) {
    if (dialect == KeyDialect::Rxvt && code >= KEY_F(RXVT_FIRST_RENUMBERED) &&
        code <= KEY_F(LAST_CURSES_FUNCTION_KEY - RXVT_RENUMBERING))
        return code + RXVT_RENUMBERING;
    return code;
}

bool inDialect(const SequenceRow& r, KeyDialect d) { return (r.dialects & dialectBit(d)) != 0; }

const SequenceRow* findSequence(std::string_view form, KeyDialect d) {
    for (const SequenceRow& r : SEQUENCE_TABLE)
        if (inDialect(r, d) && form == r.form) return &r;
    return nullptr;
}

// Whether a longer sequence starts with form: the console's CSI [ A has a final
// byte where others have their parameters.
bool beginsLongerSequence(std::string_view form) {
    for (const SequenceRow& r : SEQUENCE_TABLE) {
        const std::string_view f(r.form);
        if (f.size() > form.size() && f.substr(0, form.size()) == form) return true;
    }
    return false;
}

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

// Parameter and intermediate bytes (space to '?'), then a final byte ('@' to '~');
// anything else breaks a sequence off.
constexpr std::uint8_t FIRST_FINAL = '@';
constexpr std::uint8_t LAST_FINAL = '~';
bool isSequenceByte(int b) { return b >= ascii::SPACE && b <= LAST_FINAL; }
bool isSequenceFinal(int b) { return b >= FIRST_FINAL && b <= LAST_FINAL; }

}  // namespace

std::span<const KeyRow> keyTable() { return KEY_TABLE; }
std::span<const SequenceRow> sequenceTable() { return SEQUENCE_TABLE; }

KeyDialect keyDialectFor(std::string_view term) {
    for (const TermFamily& f : TERM_FAMILIES)
        if (term.find(f.part) != std::string_view::npos) return f.dialect;
    return KeyDialect::Xterm;
}

std::optional<KeyEvent> decodeCursesKey(int code, KeyDialect dialect) {
    if (!isCursesCode(code)) return std::nullopt;
    code = inTableNumbering(code, dialect);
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

std::optional<KeyEvent> decodeAlt(int input, KeyDialect dialect) {
    const KeyRow* r = nullptr;
    if (isCursesCode(input))
        r = rowForCurses(inTableNumbering(input, dialect));
    else if (input >= FIRST_PRINTABLE && input < LAST_ASCII)
        r = rowForByte(static_cast<std::uint8_t>(input));
    if (r && isSet(r->alt)) return r->alt;
    return std::nullopt;
}

void KeyDecoder::reset() {
    state_ = State::Ground;
    formLength_ = 0;
    utf8_.reset();
}

void KeyDecoder::addByte(std::uint8_t b, Keys& out) {
    if (auto k = decodeByte(b)) out.add(*k);
}

void KeyDecoder::addCurses(int code, Keys& out) {
    if (auto k = decodeCursesKey(code, dialect_)) out.add(*k);
}

// The sequence ends unfinished: ESC O alone was Alt-Shift-O, anything longer is
// dropped whole.
void KeyDecoder::abandonSequence(Keys& out) {
    if (state_ == State::Sequence && formLength_ == 1 && form_[0] == SS3_INTRODUCER) out.add(ALT_O_KEY);
    state_ = State::Ground;
    formLength_ = 0;
}

void KeyDecoder::sequenceByte(std::uint8_t b, Keys& out) {
    if (state_ == State::Overlong) {
        if (isSequenceFinal(b)) reset();
        return;
    }
    if (formLength_ == MAX_SEQUENCE) {
        if (isSequenceFinal(b))
            reset();
        else
            state_ = State::Overlong;
        return;
    }
    form_[formLength_++] = static_cast<char>(b);
    const std::string_view form(form_.data(), static_cast<std::size_t>(formLength_));
    if (const SequenceRow* row = findSequence(form, dialect_)) {
        out.add(row->key);
        reset();
    } else if (isSequenceFinal(b) && !beginsLongerSequence(form)) {
        reset();  // a sequence of no key the PC has: dropped whole
    }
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
    utf8Byte(b, out);
}

// A broken character is nothing, and the byte that broke it counts on its own.
void KeyDecoder::utf8Byte(std::uint8_t b, Keys& out) {
    state_ = State::Ground;
    for (const char32_t cp : utf8_.feed(b)) {
        if (cp <= LAST_ASCII) {
            ground(static_cast<int>(cp), out);
        } else if (const int pc = unicodeToCp437(cp); pc > 0) {
            out.add(KeyEvent{static_cast<std::uint8_t>(pc), 0});
        }
    }
    if (utf8_.pending()) state_ = State::Utf8;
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
        } else if (input == CSI_INTRODUCER || input == SS3_INTRODUCER) {
            state_ = State::Sequence;
            form_[0] = static_cast<char>(input);
            formLength_ = 1;
        } else if (auto alt = decodeAlt(input, dialect_)) {
            out.add(*alt);
        } else {
            // No Alt form: more likely Esc typed just before the key.
            out.add(ESC_KEY);
            ground(input, out);
        }
        break;

    case State::Sequence:
    case State::Overlong:
        if (isCursesCode(input) || !isSequenceByte(input)) {
            // Broken off: the byte or key counts on its own.
            abandonSequence(out);
            ground(input, out);
        } else {
            sequenceByte(static_cast<std::uint8_t>(input), out);
        }
        break;

    case State::Utf8:
        if (isCursesCode(input)) {
            reset();
            ground(input, out);
        } else {
            utf8Byte(static_cast<std::uint8_t>(input), out);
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
    if (state_ == State::Sequence) abandonSequence(out);
    reset();
    return out;
}

}  // namespace platform
