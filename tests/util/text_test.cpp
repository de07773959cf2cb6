#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "util/flag_set.h"
#include "util/text.h"

namespace {

struct DigitsCase {
    std::string text;
    std::int16_t expected;
};

TEST(DigitsToInt, CollectsDigitsAndWrapsToSixteenBits) {
    const DigitsCase cases[] = {
        {"", 0},
        {"abc -+.", 0},
        {"1a2", 12},
        {"-5", 5},
        {"12-34", 1234},
        {"  42 ", 42},
        {"32767", 32767},
        {"32768", -32768},
        {"65535", -1},
        {"65536", 0},
        {"65538", 2},
        {"2147483647", -1},      // 7FFFFFFFh: its low word is FFFFh
        {"2147483648", 0},       // one above the 32-bit range
        {"99999999999", 0},
        {"00000000000000000007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(digitsToInt(c.text), c.expected) << "text: " << c.text;
}

TEST(DigitsToInt, ReadsOnlyTheFirst128Characters) {
    EXPECT_EQ(digitsToInt(std::string(127, ' ') + "7"), 7);
    EXPECT_EQ(digitsToInt(std::string(128, ' ') + "7"), 0);
}

TEST(IntToStr, DecimalWithoutPadding) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {1000, "1000"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(intToStr(value), text) << value;
}

TEST(HexWord, FourUpperCaseDigitsOfTheLowWord) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0000"}, {0xFFFF, "FFFF"}, {0x10000, "0000"}, {0xB800, "B800"},
        {0x0A0F, "0A0F"}, {0xABCD1234, "1234"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(hexWord(value), text) << value;
}

// The bytes below are worked out by hand: value = (1 + f / 2^55) * 2^(e - 129), the
// sign in bit 7 of byte 6, f's top 7 bits in byte 6, then bytes 5 down to 0.
//   1.0    = 1 * 2^0                    -> e = 129 (81h), f = 0
//   -2.5   = -(1 + 1/4) * 2^1           -> e = 130 (82h), f = 2^53 = bit 5 of byte 6
//   2600.0 = 101000101000b = 1.01000101000b * 2^11 -> e = 140 (8Ch);
//            the fraction bits 0100010 | 1000... put 22h in byte 6 and 80h in byte 5
//   0.75   = (1 + 1/2) * 2^-1           -> e = 128 (80h), f = 2^54 = bit 6 of byte 6
struct MbfCase {
    std::array<std::uint8_t, 8> bytes;
    double expected;
};

TEST(MbfToReal, KnownValues) {
    const MbfCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 0.0},  // exponent 0 is zero whatever follows
        {{0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1.0},
        {{0, 0, 0, 0, 0, 0, 0xA0, 0x82}, -2.5},
        {{0, 0, 0, 0, 0, 0x80, 0x22, 0x8C}, 2600.0},
        {{0, 0, 0, 0, 0, 0, 0x40, 0x80}, 0.75},
    };
    for (const auto& c : cases) EXPECT_EQ(mbfToReal(c.bytes.data()), c.expected) << c.expected;
}

TEST(RoundHalfAway, IsTheCLibrarysRound) {
    const double cases[] = {0.0,  -0.0, 0.3,  -0.3, 0.5,  -0.5, 1.5,  -1.5, 2.5,  -2.5,
                            59.5, 60.49999999999999, 0.49999999999999994, -0.49999999999999994,
                            4503599627370495.5, -4503599627370495.5, 4503599627370497.0, 1e38, -1e38};
    for (const double x : cases) {
        EXPECT_EQ(roundHalfAway(x), std::round(x)) << x;
        EXPECT_EQ(std::signbit(roundHalfAway(x)), std::signbit(std::round(x))) << x;
    }
    EXPECT_TRUE(std::isnan(roundHalfAway(std::nan(""))));
    // Every hundredth of a day's seconds, over minutes, as the call's time counts it.
    for (int hundredths = -8640000; hundredths <= 8640000; hundredths += 7) {
        const double minutes = hundredths / 100.0 / 60.0;
        ASSERT_EQ(roundHalfAway(minutes), std::round(minutes)) << minutes;
    }
}

TEST(MbfToReal, DropsTheTwoLowestBytes) {
    const std::array<std::uint8_t, 8> lowBytesSet{0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbfToReal(lowBytesSet.data()), 1.0);
    // Byte 2's lowest bit is the last one that counts: 2^-39.
    const std::array<std::uint8_t, 8> lowestCounted{0, 0, 1, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(mbfToReal(lowestCounted.data()), 1.0 + 1.0 / 549755813888.0);
}

TEST(StripPath, KeepsWhatFollowsTheLastBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\PCB\\MAIN\\USERS", "USERS"},
        {"USERS", "USERS"},
        {"C:USERS", "USERS"},
        {"\\PCB\\USERS", "USERS"},
        {"/home/pcb/users", "/home/pcb/users"},
        {"C:\\PCB\\", ""},
        {"C:", "C:"},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(stripPath(path), name) << path;
}

TEST(MakePath, OneBackslashBetweenDirectoryAndName) {
    struct Case {
        const char* dir;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\PCB", "USERS", "C:\\PCB\\USERS"},
        {"C:\\PCB\\", "USERS", "C:\\PCB\\USERS"},
        {"", "USERS", "\\USERS"},
        {"C:\\", "PCBOARD.SYS", "C:\\PCBOARD.SYS"},
    };
    for (const auto& c : cases) EXPECT_EQ(makePath(c.dir, c.name), c.expected) << c.dir << " + " << c.name;
}

TEST(MakePath, AHostPathIsCutOnlyAtTheHostsLimit) {
    const std::string dir(200, 'D');
    EXPECT_EQ(makePath(dir, "ABCDEFGHIJKL"), dir + "\\ABCDEFGHIJKL");
    const std::string nearLimit(PathText::capacity - 4, 'D');
    EXPECT_EQ(makePath(nearLimit, "ABCDEFGHIJKL"), nearLimit + "\\ABC");
}

TEST(UpcaseInPlace, OnlyLettersAToZChange) {
    PString<20> s("abz{09}\x82\xe1Q");
    upcaseInPlace(s);
    EXPECT_EQ(s, "ABZ{09}\x82\xe1Q");
}

TEST(ReplaceText, ReplacementContainingTheSearchIsFoundAgainTenTimes) {
    PString<255> s("A");
    replaceText(s, "A", "AA");
    EXPECT_EQ(s, std::string(11, 'A'));
}

TEST(ReplaceText, ReplacesFromTheStartEachTime) {
    PString<255> s("Hi $FIRST$, bye $FIRST$.");
    replaceText(s, "$FIRST$", "JO");
    EXPECT_EQ(s, "Hi JO, bye JO.");

    PString<255> absent("no macro $ here");
    replaceText(absent, "$SYSOP$", "X");
    EXPECT_EQ(absent, "no macro $ here");
}

TEST(ReplaceText, EmptySearchChangesNothing) {
    PString<255> s("ABC");
    replaceText(s, "", "X");
    EXPECT_EQ(s, "ABC");
}

TEST(ReplaceText, ResultIsCutToTheTargetCapacity) {
    PString<8> s("AAAA");
    replaceText(s, "A", "BBB");
    EXPECT_EQ(s, "BBBBBBBB");

    PString<255> wide(std::string(250, 'x') + "A");
    replaceText(wide, "A", "0123456789");
    EXPECT_EQ(wide, std::string(250, 'x') + "01234");
}

TEST(AppendText, CutsAtCapacity) {
    PString<6> s("ab");
    appendText(s, "cdefgh");
    EXPECT_EQ(s, "abcdef");
    appendChar(s, 'z');
    EXPECT_EQ(s, "abcdef");

    PString<6> t("ab");
    appendChar(t, 'c');
    EXPECT_EQ(t, "abc");
}

TEST(FlagSet40, BitNModEightOfByteNDivEight) {
    FlagSet40 set;
    for (int n : {0, 7, 8, 39}) setFlag(set, n);
    EXPECT_EQ(set.bytes, (std::array<std::uint8_t, 5>{0x81, 0x01, 0x00, 0x00, 0x80}));
    for (int n = 0; n < 40; ++n) EXPECT_EQ(flagIsSet(set, n), n == 0 || n == 7 || n == 8 || n == 39) << n;
}

}  // namespace
