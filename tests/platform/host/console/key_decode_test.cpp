#include "platform/host/console/key_decode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::KeyDialect;
using platform::KeyEvent;

using Pair = std::pair<int, int>;  // (character, scan code), printed readably by gtest

Pair pair(KeyEvent k) { return {k.ch, k.scan}; }

constexpr std::int64_t MS = 1000;

// Feeds inputs 1 ms apart and collects every key they complete.
struct Typist {
    explicit Typist(KeyDialect dialect = KeyDialect::Xterm) : decoder(dialect) {}

    KeyDecoder decoder;
    std::int64_t now = 1'000'000;
    std::vector<Pair> keys;

    Typist& type(const std::string& bytes) {
        for (unsigned char b : bytes) input(b);
        return *this;
    }
    Typist& input(int code) {
        now += MS;
        for (KeyEvent k : decoder.feed(code, now)) keys.push_back(pair(k));
        return *this;
    }
    Typist& wait(std::int64_t micros) {
        now += micros;
        for (KeyEvent k : decoder.expire(now)) keys.push_back(pair(k));
        return *this;
    }
};

std::vector<Pair> typed(const std::string& bytes, KeyDialect dialect = KeyDialect::Xterm) {
    Typist t(dialect);
    t.type(bytes).wait(KeyDecoder::ESC_TIMEOUT_MICROS);
    return t.keys;
}

struct ByteCase {
    const char* what;
    unsigned char byte;
    Pair key;
};

TEST(KeyDecode, BytesBecomeTheirKeysWithScanCodes) {
    const ByteCase cases[] = {
        {"a", 'a', {'a', 0x1E}},          {"A", 'A', {'A', 0x1E}},
        {"f", 'f', {'f', 0x21}},          {"Z", 'Z', {'Z', 0x2C}},
        {"m", 'm', {'m', 0x32}},          {"q", 'q', {'q', 0x10}},
        {"1", '1', {'1', 0x02}},          {"0", '0', {'0', 0x0B}},
        {"!", '!', {'!', 0x02}},          {")", ')', {')', 0x0B}},
        {"space", ' ', {' ', 0x39}},      {"/", '/', {'/', 0x35}},
        {"?", '?', {'?', 0x35}},          {"|", '|', {'|', 0x2B}},
        {"Enter", 0x0D, {0x0D, 0x1C}},    {"Backspace", 0x08, {0x08, 0x0E}},
        {"DEL", 0x7F, {0x08, 0x0E}},      {"Tab", 0x09, {0x09, 0x0F}},
        {"Ctrl-A", 0x01, {0x01, 0x1E}},   {"Ctrl-F", 0x06, {0x06, 0x21}},
        {"Ctrl-J", 0x0A, {0x0A, 0x24}},   {"Ctrl-K", 0x0B, {0x0B, 0x25}},
        {"Ctrl-S", 0x13, {0x13, 0x1F}},   {"Ctrl-Z", 0x1A, {0x1A, 0x2C}},
        {"Ctrl-\\", 0x1C, {0x1C, 0x2B}},  {"Ctrl-]", 0x1D, {0x1D, 0x1B}},
        {"Ctrl-6", 0x1E, {0x1E, 0x07}},   {"Ctrl--", 0x1F, {0x1F, 0x0C}},
    };
    for (const ByteCase& c : cases) {
        auto k = platform::decodeByte(c.byte);
        ASSERT_TRUE(k.has_value()) << c.what;
        EXPECT_EQ(pair(*k), c.key) << c.what;
        EXPECT_EQ(typed(std::string(1, static_cast<char>(c.byte))), std::vector<Pair>{c.key}) << c.what;
    }
}

TEST(KeyDecode, NulAndHighBytesAloneAreNoKeys) {
    EXPECT_FALSE(platform::decodeByte(0x00).has_value());
    EXPECT_FALSE(platform::decodeByte(0x80).has_value());
    EXPECT_TRUE(typed(std::string(1, '\0')).empty());
}

struct CursesCase {
    const char* what;
    int code;
    Pair key;
};

TEST(KeyDecode, KeypadCodesBecomeExtendedKeys) {
    const CursesCase cases[] = {
        {"F1", KEY_F(1), {0, 0x3B}},          {"F3", KEY_F(3), {0, 0x3D}},
        {"F5", KEY_F(5), {0, 0x3F}},          {"F8", KEY_F(8), {0, 0x42}},
        {"F10", KEY_F(10), {0, 0x44}},        {"Shift-F1", KEY_F(13), {0, 0x54}},
        {"Shift-F3", KEY_F(15), {0, 0x56}},   {"Shift-F10", KEY_F(22), {0, 0x5D}},
        {"Ctrl-F1", KEY_F(25), {0, 0x5E}},    {"Alt-F1", KEY_F(49), {0, 0x68}},
        {"Up", KEY_UP, {0, 0x48}},            {"Down", KEY_DOWN, {0, 0x50}},
        {"Left", KEY_LEFT, {0, 0x4B}},        {"Right", KEY_RIGHT, {0, 0x4D}},
        {"Home", KEY_HOME, {0, 0x47}},        {"End", KEY_END, {0, 0x4F}},
        {"PgUp", KEY_PPAGE, {0, 0x49}},       {"PgDn", KEY_NPAGE, {0, 0x51}},
        {"Shift-Up", KEY_SR, {0, 0x48}},      {"Del", KEY_DC, {0, 0x53}},
        {"Backspace", KEY_BACKSPACE, {0x08, 0x0E}}, {"keypad Enter", KEY_ENTER, {0x0D, 0x1C}},
        {"Shift-Tab", KEY_BTAB, {0, 0x0F}},
    };
    for (const CursesCase& c : cases) {
        auto k = platform::decodeCursesKey(c.code);
        ASSERT_TRUE(k.has_value()) << c.what;
        EXPECT_EQ(pair(*k), c.key) << c.what;
        Typist t;
        t.input(c.code);
        EXPECT_EQ(t.keys, std::vector<Pair>{c.key}) << c.what;
    }
}

TEST(KeyDecode, KeypadCodesThePcHasNoKeyForAreDropped) {
    for (int code : {KEY_F(11), KEY_F(12), KEY_MOUSE, KEY_B2, 0, int{'a'}})
        EXPECT_FALSE(platform::decodeCursesKey(code).has_value()) << code;
}

TEST(KeyDecode, EveryFunctionKeyShiftedOrNotHasItsOwnScanCode) {
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(pair(*platform::decodeCursesKey(KEY_F(n))), Pair(0, 0x3A + n)) << "F" << n;
        EXPECT_EQ(pair(*platform::decodeCursesKey(KEY_F(n + 12))), Pair(0, 0x53 + n)) << "Shift-F" << n;
    }
}

TEST(KeyDecode, EscThenALetterIsAnAltKey) {
    const std::pair<const char*, Pair> cases[] = {
        {"\x1b" "f", {0, 0x21}}, {"\x1b" "i", {0, 0x17}}, {"\x1b" "n", {0, 0x31}},
        {"\x1b" "x", {0, 0x2D}}, {"\x1b" "b", {0, 0x30}}, {"\x1b" "F", {0, 0x21}},
        {"\x1b" "1", {0, 0x78}}, {"\x1b" "0", {0, 0x81}}, {"\x1b" "=", {0, 0x83}},
    };
    for (const auto& [bytes, key] : cases) EXPECT_EQ(typed(bytes), std::vector<Pair>{key}) << bytes + 1;
}

TEST(KeyDecode, EscAloneIsTheEscKeyOnlyOnceTheTimeoutHasPassed) {
    Typist t;
    t.type("\x1b");
    EXPECT_TRUE(t.decoder.pending());
    t.wait(KeyDecoder::ESC_TIMEOUT_MICROS - 2 * MS);
    EXPECT_TRUE(t.keys.empty());
    t.wait(2 * MS);
    EXPECT_EQ(t.keys, (std::vector<Pair>{{0x1B, 0x01}}));
    EXPECT_FALSE(t.decoder.pending());

    // A letter after the timeout is an ordinary letter.
    t.type("x");
    EXPECT_EQ(t.keys, (std::vector<Pair>{{0x1B, 0x01}, {'x', 0x2D}}));
}

TEST(KeyDecode, EscBeforeAKeyWithoutAltFormStaysAnEsc) {
    EXPECT_EQ(typed("\x1b" "."), (std::vector<Pair>{{0x1B, 0x01}, {'.', 0x34}}));
    EXPECT_EQ(typed("\x1b\r"), (std::vector<Pair>{{0x1B, 0x01}, {0x0D, 0x1C}}));
    EXPECT_EQ(typed("\x1b\x1b"), (std::vector<Pair>{{0x1B, 0x01}, {0x1B, 0x01}}));
    EXPECT_EQ(typed("\x1b "), (std::vector<Pair>{{0x1B, 0x01}, {' ', 0x39}}));

    Typist t;
    t.type("\x1b").input(KEY_UP);
    EXPECT_EQ(t.keys, (std::vector<Pair>{{0x1B, 0x01}, {0, 0x48}}));
    Typist alt;
    alt.type("\x1b").input(KEY_F(1));
    EXPECT_EQ(alt.keys, (std::vector<Pair>{{0, 0x68}}));
}

TEST(KeyDecode, UnknownEscapeSequencesAreDropped) {
    EXPECT_EQ(typed("\x1b[1;5Da"), (std::vector<Pair>{{'a', 0x1E}}));
    EXPECT_EQ(typed("\x1b[200~b"), (std::vector<Pair>{{'b', 0x30}}));
    EXPECT_EQ(typed("\x1bOZc"), (std::vector<Pair>{{'c', 0x2E}}));
    // Keys the PC has no pair for, whole: Ctrl-Shift-F1, Alt-Shift-F5, Shift-F1
    // in SS3 with a modifier no terminal sends, F11 of an xterm, a console-style
    // key past F5.
    EXPECT_EQ(typed("\x1b[1;6Pd"), (std::vector<Pair>{{'d', 0x20}}));
    EXPECT_EQ(typed("\x1b[15;4~e"), (std::vector<Pair>{{'e', 0x12}}));
    EXPECT_EQ(typed("\x1bO9Pf"), (std::vector<Pair>{{'f', 0x21}}));
    EXPECT_EQ(typed("\x1b[23~g"), (std::vector<Pair>{{'g', 0x22}}));
    EXPECT_EQ(typed("\x1b[[Zh"), (std::vector<Pair>{{'h', 0x23}}));
    // A sequence broken off by a control byte gives that byte.
    EXPECT_EQ(typed("\x1b[12\r"), (std::vector<Pair>{{0x0D, 0x1C}}));
    // ESC O alone, after the timeout, was Alt-Shift-O.
    EXPECT_EQ(typed("\x1bO"), (std::vector<Pair>{{0, 0x18}}));
}

TEST(KeyDecode, AnEndlessSequenceIsGivenUpAndLaterKeysCount) {
    // Longer than any key's, it is dropped through its final byte: nothing of it
    // reaches the door, not even a tail that looks like a key.
    const std::string endless = "\x1b[" + std::string(3 * KeyDecoder::MAX_SEQUENCE, ';');
    Typist t;
    t.type(endless + "1;2P");
    EXPECT_TRUE(t.keys.empty());
    EXPECT_FALSE(t.decoder.pending());
    t.type("k");
    EXPECT_EQ(t.keys, (std::vector<Pair>{{'k', 0x25}}));

    // Without a final byte it ends with the timeout, or with a byte no sequence has.
    Typist timedOut;
    timedOut.type(endless).wait(KeyDecoder::ESC_TIMEOUT_MICROS).type("k");
    EXPECT_EQ(timedOut.keys, (std::vector<Pair>{{'k', 0x25}}));
    EXPECT_EQ(typed(endless + "\r"), (std::vector<Pair>{{0x0D, 0x1C}}));

    // An unfinished one ends with the timeout.
    Typist u;
    u.type("\x1b[12").wait(KeyDecoder::ESC_TIMEOUT_MICROS).type("7");
    EXPECT_EQ(u.keys, (std::vector<Pair>{{'7', 0x08}}));
}

struct SequenceCase {
    const char* what;
    KeyDialect dialect;
    const char* bytes;
    Pair key;
};

// As each family sends them; a letter follows each, to show the sequence ended
// where it should.
TEST(KeyDecode, EscapeSequencesOfEachFamilyBecomeTheirKeys) {
    constexpr KeyDialect XTERM = KeyDialect::Xterm, RXVT = KeyDialect::Rxvt, LINUX = KeyDialect::Linux;
    const SequenceCase cases[] = {
        {"xterm F1", XTERM, "\x1bOP", {0, 0x3B}},            {"xterm F4", XTERM, "\x1bOS", {0, 0x3E}},
        {"xterm F5", XTERM, "\x1b[15~", {0, 0x3F}},          {"xterm F10", XTERM, "\x1b[21~", {0, 0x44}},
        {"xterm Shift-F1", XTERM, "\x1b[1;2P", {0, 0x54}},   {"xterm Shift-F4", XTERM, "\x1b[1;2S", {0, 0x57}},
        {"xterm Shift-F5", XTERM, "\x1b[15;2~", {0, 0x58}},  {"xterm Shift-F10", XTERM, "\x1b[21;2~", {0, 0x5D}},
        {"xterm Ctrl-F2", XTERM, "\x1b[1;5Q", {0, 0x5F}},    {"xterm Ctrl-F8", XTERM, "\x1b[19;5~", {0, 0x65}},
        {"xterm Alt-F3", XTERM, "\x1b[1;3R", {0, 0x6A}},     {"xterm Alt-F9", XTERM, "\x1b[20;3~", {0, 0x70}},
        {"konsole Shift-F1", XTERM, "\x1bO2P", {0, 0x54}},   {"konsole Ctrl-F4", XTERM, "\x1bO5S", {0, 0x61}},
        {"VTE Shift-F2", XTERM, "\x1bO1;2Q", {0, 0x55}},     {"VTE Alt-F1", XTERM, "\x1bO1;3P", {0, 0x68}},
        {"Up", XTERM, "\x1b[A", {0, 0x48}},                  {"Down, application", XTERM, "\x1bOB", {0, 0x50}},
        {"Shift-Right", XTERM, "\x1b[1;2C", {0, 0x4D}},      {"Left", XTERM, "\x1b[D", {0, 0x4B}},
        {"Home, application", XTERM, "\x1bOH", {0, 0x47}},   {"End", XTERM, "\x1b[F", {0, 0x4F}},
        {"Shift-Home", XTERM, "\x1b[1;2H", {0, 0x47}},       {"Ins", XTERM, "\x1b[2~", {0, 0x52}},
        {"Shift-Del", XTERM, "\x1b[3;2~", {0, 0x53}},        {"PgUp", XTERM, "\x1b[5~", {0, 0x49}},
        {"Shift-PgDn", XTERM, "\x1b[6;2~", {0, 0x51}},       {"screen Home", XTERM, "\x1b[1~", {0, 0x47}},
        {"screen End", XTERM, "\x1b[4~", {0, 0x4F}},
        {"PuTTY Shift-F3", XTERM, "\x1b[25~", {0, 0x56}},    {"PuTTY Shift-F10", XTERM, "\x1b[34~", {0, 0x5D}},
        {"PuTTY F1", XTERM, "\x1b[11~", {0, 0x3B}},
        {"rxvt F1", RXVT, "\x1b[11~", {0, 0x3B}},            {"rxvt F4", RXVT, "\x1b[14~", {0, 0x3E}},
        {"rxvt F5", RXVT, "\x1b[15~", {0, 0x3F}},            {"rxvt Shift-F1", RXVT, "\x1b[23~", {0, 0x54}},
        {"rxvt Shift-F2", RXVT, "\x1b[24~", {0, 0x55}},      {"rxvt Shift-F3", RXVT, "\x1b[25~", {0, 0x56}},
        {"rxvt Shift-F6", RXVT, "\x1b[29~", {0, 0x59}},      {"rxvt Shift-F7", RXVT, "\x1b[31~", {0, 0x5A}},
        {"rxvt Shift-F10", RXVT, "\x1b[34~", {0, 0x5D}},     {"rxvt Ctrl-F1", RXVT, "\x1b[11^", {0, 0x5E}},
        {"rxvt Ctrl-F10", RXVT, "\x1b[21^", {0, 0x67}},      {"rxvt Home", RXVT, "\x1b[7~", {0, 0x47}},
        {"rxvt End", RXVT, "\x1b[8~", {0, 0x4F}},            {"rxvt Shift-Home", RXVT, "\x1b[7$", {0, 0x47}},
        {"rxvt Shift-Del", RXVT, "\x1b[3$", {0, 0x53}},      {"rxvt Shift-Up", RXVT, "\x1b[a", {0, 0x48}},
        {"rxvt Shift-Left", RXVT, "\x1b[d", {0, 0x4B}},      {"rxvt xterm's Shift-F1", RXVT, "\x1b[1;2P", {0, 0x54}},
        {"console F1", LINUX, "\x1b[[A", {0, 0x3B}},         {"console F5", LINUX, "\x1b[[E", {0, 0x3F}},
        {"console F6", LINUX, "\x1b[17~", {0, 0x40}},        {"console Shift-F1", LINUX, "\x1b[25~", {0, 0x54}},
        {"console Shift-F2", LINUX, "\x1b[26~", {0, 0x55}},  {"console Shift-F3", LINUX, "\x1b[28~", {0, 0x56}},
        {"console Shift-F8", LINUX, "\x1b[34~", {0, 0x5B}},  {"console Home", LINUX, "\x1b[1~", {0, 0x47}},
        {"console Up", LINUX, "\x1b[A", {0, 0x48}},          {"console F1 under xterm", XTERM, "\x1b[[A", {0, 0x3B}},
    };
    for (const SequenceCase& c : cases)
        EXPECT_EQ(typed(std::string(c.bytes) + "x", c.dialect), (std::vector<Pair>{c.key, {'x', 0x2D}})) << c.what;
}

TEST(KeyDecode, TermNamesTheFamily) {
    const std::pair<const char*, KeyDialect> cases[] = {
        {"xterm-256color", KeyDialect::Xterm}, {"screen", KeyDialect::Xterm},
        {"tmux-256color", KeyDialect::Xterm},  {"", KeyDialect::Xterm},
        {"rxvt", KeyDialect::Rxvt},            {"rxvt-unicode-256color", KeyDialect::Rxvt},
        {"screen.rxvt", KeyDialect::Rxvt},     {"putty-256color", KeyDialect::Rxvt},
        {"linux", KeyDialect::Linux},          {"screen.linux", KeyDialect::Linux},
    };
    for (const auto& [term, dialect] : cases) EXPECT_EQ(platform::keyDialectFor(term), dialect) << term;
}

// rxvt's terminfo calls Shift-F1 kf11, where ncurses' numbering has kf13.
TEST(KeyDecode, KeypadCodesAreReadInTheNumberingOfTheFamilysTerminfo) {
    struct Case {
        const char* what;
        KeyDialect dialect;
        int code;
        std::optional<Pair> key;
    };
    const Case cases[] = {
        {"xterm kf11 is F11", KeyDialect::Xterm, KEY_F(11), std::nullopt},
        {"xterm kf13", KeyDialect::Xterm, KEY_F(13), Pair{0, 0x54}},
        {"xterm kf25", KeyDialect::Xterm, KEY_F(25), Pair{0, 0x5E}},
        {"rxvt kf10", KeyDialect::Rxvt, KEY_F(10), Pair{0, 0x44}},
        {"rxvt kf11", KeyDialect::Rxvt, KEY_F(11), Pair{0, 0x54}},
        {"rxvt kf13", KeyDialect::Rxvt, KEY_F(13), Pair{0, 0x56}},
        {"rxvt kf20", KeyDialect::Rxvt, KEY_F(20), Pair{0, 0x5D}},
        {"rxvt kf23", KeyDialect::Rxvt, KEY_F(23), Pair{0, 0x5E}},
        {"rxvt kf32", KeyDialect::Rxvt, KEY_F(32), Pair{0, 0x67}},
        {"console kf13", KeyDialect::Linux, KEY_F(13), Pair{0, 0x54}},
        {"console kf20", KeyDialect::Linux, KEY_F(20), Pair{0, 0x5B}},
    };
    for (const Case& c : cases) {
        const auto k = platform::decodeCursesKey(c.code, c.dialect);
        EXPECT_EQ(k ? std::optional<Pair>(pair(*k)) : std::nullopt, c.key) << c.what;
        Typist t(c.dialect);
        t.input(c.code);
        EXPECT_EQ(t.keys, c.key ? std::vector<Pair>{*c.key} : std::vector<Pair>{}) << c.what;
    }
}

// One terminfo entry of this system, or none when it lacks it.
class TerminfoEntry {
public:
    explicit TerminfoEntry(const char* name) {
        TERMINAL* const before = cur_term;
        int error = 0;
        if (setupterm(name, STDOUT_FILENO, &error) == OK) entry_ = cur_term;
        set_curterm(before);
    }
    ~TerminfoEntry() {
        if (entry_) del_curterm(entry_);
    }
    TerminfoEntry(const TerminfoEntry&) = delete;
    TerminfoEntry& operator=(const TerminfoEntry&) = delete;

    bool found() const { return entry_ != nullptr; }
    // The capability's string; empty when the entry has none.
    std::string string(const char* capability) const {
        TERMINAL* const before = set_curterm(entry_);
        const char* s = tigetstr(capability);
        set_curterm(before);
        return s && s != reinterpret_cast<const char*>(-1) ? std::string(s) : std::string();
    }

private:
    TERMINAL* entry_ = nullptr;
};

// How an entry numbers the modified function keys: Fn with the modifier is
// kf(n + offset); 0 where the entry has none.
struct Numbering {
    int shift, ctrl, alt;
};
constexpr Numbering NCURSES_NUMBERING{12, 24, 48};
constexpr Numbering RXVT_NUMBERING{10, 22, 0};

std::optional<Pair> functionKeyNamed(int capability, Numbering numbering) {
    if (capability >= 1 && capability <= 10) return Pair{0, 0x3A + capability};
    const std::pair<int, int> blocks[] = {{numbering.shift, 0x54}, {numbering.ctrl, 0x5E}, {numbering.alt, 0x68}};
    for (const auto& [offset, firstScan] : blocks) {
        const int n = capability - offset;
        if (offset > 0 && n >= 1 && n <= 10) return Pair{0, firstScan + n - 1};
    }
    return std::nullopt;
}

// Whether ncurses knows a key's bytes from the entry (a key code comes) or not
// (the bytes come), the sysop gets the key the entry names.
TEST(KeyDecode, TheKeysOfTerminfoEntriesDecodeAlikeAsBytesAndAsKeyCodes) {
    struct Entry {
        const char* term;
        Numbering numbering;
        std::string_view unlike = "";  // capabilities the entry gives otherwise than its terminal
    };
    const Entry entries[] = {
        {"xterm", NCURSES_NUMBERING},         {"xterm-256color", NCURSES_NUMBERING},
        {"screen", NCURSES_NUMBERING},        {"tmux-256color", NCURSES_NUMBERING},
        {"konsole", NCURSES_NUMBERING},       {"gnome", NCURSES_NUMBERING},
        {"st", NCURSES_NUMBERING},            {"linux", NCURSES_NUMBERING},
        {"screen.linux", NCURSES_NUMBERING},  {"rxvt", RXVT_NUMBERING},
        {"rxvt-unicode", RXVT_NUMBERING},     {"putty", RXVT_NUMBERING},
        // Its scroll keys are rxvt's Shift-Up and Shift-Down the other way round.
        {"screen.rxvt", RXVT_NUMBERING, "kri kind"},
    };
    struct Editing {
        const char* capability;
        int code;
        Pair key;
    };
    const Editing editing[] = {
        {"kcuu1", KEY_UP, {0, 0x48}},        {"kcud1", KEY_DOWN, {0, 0x50}},
        {"kcub1", KEY_LEFT, {0, 0x4B}},      {"kcuf1", KEY_RIGHT, {0, 0x4D}},
        {"khome", KEY_HOME, {0, 0x47}},      {"kend", KEY_END, {0, 0x4F}},
        {"kich1", KEY_IC, {0, 0x52}},        {"kdch1", KEY_DC, {0, 0x53}},
        {"kpp", KEY_PPAGE, {0, 0x49}},       {"knp", KEY_NPAGE, {0, 0x51}},
        {"kri", KEY_SR, {0, 0x48}},          {"kind", KEY_SF, {0, 0x50}},
        {"kLFT", KEY_SLEFT, {0, 0x4B}},      {"kRIT", KEY_SRIGHT, {0, 0x4D}},
        {"kHOM", KEY_SHOME, {0, 0x47}},      {"kEND", KEY_SEND, {0, 0x4F}},
        {"kIC", KEY_SIC, {0, 0x52}},         {"kDC", KEY_SDC, {0, 0x53}},
        {"kPRV", KEY_SPREVIOUS, {0, 0x49}},  {"kNXT", KEY_SNEXT, {0, 0x51}},
    };
    int checked = 0;
    for (const Entry& e : entries) {
        const TerminfoEntry entry(e.term);
        if (!entry.found()) continue;  // not on this system
        const KeyDialect dialect = platform::keyDialectFor(e.term);
        auto check = [&](const std::string& capability, int code, std::optional<Pair> key) {
            const std::string bytes = entry.string(capability.c_str());
            if (bytes.empty() || e.unlike.find(capability) != std::string_view::npos) return;
            const std::vector<Pair> want = key ? std::vector<Pair>{*key} : std::vector<Pair>{};
            EXPECT_EQ(typed(bytes, dialect), want) << e.term << " " << capability << " as bytes";
            const auto k = platform::decodeCursesKey(code, dialect);
            EXPECT_EQ(k ? std::vector<Pair>{pair(*k)} : std::vector<Pair>{}, want)
                << e.term << " " << capability << " as key code";
            ++checked;
        };
        for (int n = 1; n <= 63; ++n) check("kf" + std::to_string(n), KEY_F(n), functionKeyNamed(n, e.numbering));
        for (const Editing& k : editing) check(k.capability, k.code, k.key);
    }
    EXPECT_GT(checked, 0) << "no terminfo entry found";
}

TEST(KeyDecode, TheSequenceTableReadsEachFormOneWayInEachFamily) {
    const auto table = platform::sequenceTable();
    for (KeyDialect d : {KeyDialect::Xterm, KeyDialect::Rxvt, KeyDialect::Linux}) {
        std::set<std::string> forms;
        for (const platform::SequenceRow& r : table) {
            if (r.dialects & platform::dialectBit(d)) {
                EXPECT_TRUE(forms.insert(r.form).second) << r.form << " twice in family " << int(d);
            }
        }
    }
    for (const platform::SequenceRow& r : table) {
        const std::string_view form(r.form);
        EXPECT_NE(r.dialects, 0) << form;
        EXPECT_TRUE(form.size() >= 2 && (form[0] == '[' || form[0] == 'O')) << form;
        EXPECT_LE(form.size(), std::size_t{KeyDecoder::MAX_SEQUENCE}) << form;
        // A form that began another would end it early.
        for (const platform::SequenceRow& longer : table) {
            EXPECT_FALSE(std::strlen(longer.form) > form.size() && std::string_view(longer.form).starts_with(form))
                << form << " begins " << longer.form;
        }
    }
}

TEST(KeyDecode, Utf8CharactersBecomeTheirPcCharacter) {
    EXPECT_EQ(typed("\xc3\x9f"), (std::vector<Pair>{{0xE1, 0}}));          // ß
    EXPECT_EQ(typed("\xc3\xa9"), (std::vector<Pair>{{0x82, 0}}));          // é
    EXPECT_EQ(typed("\xe2\x94\x82"), (std::vector<Pair>{{0xB3, 0}}));      // │
    EXPECT_EQ(typed("\xe2\x98\xba"), (std::vector<Pair>{{0x01, 0}}));      // ☺
    EXPECT_TRUE(typed("\xe2\x82\xac").empty());                            // € is not in the set
    EXPECT_TRUE(typed("\xf0\x9f\x98\x80").empty());                        // nor are emoji
    EXPECT_TRUE(typed("\xc1\x81").empty());                                // overlong "A"
    EXPECT_TRUE(typed("\xe0\x81\x81").empty());                            // overlong "A"
    EXPECT_TRUE(typed("\xff\x9f").empty());                                // no lead at all
    // A broken character gives way to the key that broke it.
    EXPECT_EQ(typed("\xe2\x94" "a"), (std::vector<Pair>{{'a', 0x1E}}));
    EXPECT_EQ(typed("\x1b\xc3\x9f"), (std::vector<Pair>{{0x1B, 0x01}, {0xE1, 0}}));
}

TEST(KeyDecode, TheTableHasOneRowPerKeyAndNoPairTwice) {
    std::set<std::string> names;
    std::set<Pair> plainPairs;
    for (const platform::KeyRow& r : platform::keyTable()) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        EXPECT_TRUE(plainPairs.insert(pair(r.plain)).second) << r.name;
    }
}

}  // namespace
