#include "platform/host/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct GlyphCase {
    std::uint8_t ch;
    char32_t codePoint;
    const char* utf8;
};

TEST(Cp437, CharactersShowAsTheirGlyphs) {
    const GlyphCase cases[] = {
        {0x00, U' ', " "},
        {0x01, U'☺', "\xe2\x98\xba"},
        {0x02, U'☻', "\xe2\x98\xbb"},
        {0x03, U'♥', "\xe2\x99\xa5"},
        {0x07, U'•', "\xe2\x80\xa2"},
        {0x0D, U'♪', "\xe2\x99\xaa"},
        {0x18, U'↑', "\xe2\x86\x91"},
        {0x19, U'↓', "\xe2\x86\x93"},
        {0x1B, U'←', "\xe2\x86\x90"},
        {0x20, U' ', " "},
        {0x41, U'A', "A"},
        {0x7E, U'~', "~"},
        {0x7F, U'⌂', "\xe2\x8c\x82"},
        {0x80, U'Ç', "\xc3\x87"},
        {0x9E, U'₧', "\xe2\x82\xa7"},
        {0xB0, U'░', "\xe2\x96\x91"},
        {0xB3, U'│', "\xe2\x94\x82"},
        {0xBA, U'║', "\xe2\x95\x91"},
        {0xC4, U'─', "\xe2\x94\x80"},
        {0xC9, U'╔', "\xe2\x95\x94"},
        {0xDB, U'█', "\xe2\x96\x88"},
        {0xE1, U'ß', "\xc3\x9f"},
        {0xE6, U'µ', "\xc2\xb5"},
        {0xFE, U'■', "\xe2\x96\xa0"},
        {0xFF, U'\u00A0', "\xc2\xa0"},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(platform::cp437ToUnicode(c.ch), c.codePoint) << std::hex << int(c.ch);
        EXPECT_EQ(platform::cp437ToUtf8(c.ch), c.utf8) << std::hex << int(c.ch);
    }
}

TEST(Cp437, ARunOfCharactersBecomesOneUtf8Text) {
    EXPECT_EQ(platform::cp437ToUtf8(std::string_view("\xc9\xcd\xbb v2.8\xe1")),
              "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 v2.8\xc3\x9f");
    EXPECT_EQ(platform::cp437ToUtf8(std::string_view("a\0b", 3)), "a b");
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndTheWayBack) {
    std::set<char32_t> seen;
    for (int ch = 0x01; ch <= 0xFF; ++ch) {
        const char32_t cp = platform::cp437ToUnicode(static_cast<std::uint8_t>(ch));
        EXPECT_TRUE(seen.insert(cp).second) << "code " << std::hex << ch << " repeats a glyph";
        EXPECT_EQ(platform::unicodeToCp437(cp), ch) << std::hex << ch;
    }
    // NUL draws as a blank, but a blank is always 20h.
    EXPECT_EQ(platform::unicodeToCp437(U' '), 0x20);
    EXPECT_EQ(platform::unicodeToCp437(U'€'), -1);
    EXPECT_EQ(platform::unicodeToCp437(U'\0'), -1);
}

}  // namespace
