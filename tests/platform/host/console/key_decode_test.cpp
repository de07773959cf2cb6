#include "platform/host/console/key_decode.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::KeyDecoder;
using platform::KeyEvent;

using Pair = std::pair<int, int>;  // (character, scan code), printed readably by gtest

Pair pair(KeyEvent k) { return {k.ch, k.scan}; }

constexpr std::int64_t MS = 1000;

// Feeds inputs 1 ms apart and collects every key they complete.
struct Typist {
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

std::vector<Pair> typed(const std::string& bytes) {
    Typist t;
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
    EXPECT_EQ(typed("\x1bOPc"), (std::vector<Pair>{{'c', 0x2E}}));
    // A sequence broken off by a control byte gives that byte.
    EXPECT_EQ(typed("\x1b[12\r"), (std::vector<Pair>{{0x0D, 0x1C}}));
    // ESC O alone, after the timeout, was Alt-Shift-O.
    EXPECT_EQ(typed("\x1bO"), (std::vector<Pair>{{0, 0x18}}));
}

TEST(KeyDecode, AnEndlessSequenceIsGivenUpAndLaterKeysCount) {
    const std::string endless = "\x1b[" + std::string(3 * KeyDecoder::MAX_SEQUENCE, ';');
    Typist t;
    t.type(endless);
    EXPECT_FALSE(t.decoder.pending());
    t.keys.clear();
    t.type("k");
    EXPECT_EQ(t.keys, (std::vector<Pair>{{'k', 0x25}}));

    // An unfinished one ends with the timeout.
    Typist u;
    u.type("\x1b[12").wait(KeyDecoder::ESC_TIMEOUT_MICROS).type("7");
    EXPECT_EQ(u.keys, (std::vector<Pair>{{'7', 0x08}}));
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
