#include "pcbrec/record_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "state/pcbsys_fields.h"
#include "state/users_fields.h"
#include "util/byte_fields.h"
#include "util/text.h"

namespace {

std::vector<std::uint8_t> randomImage(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(byte(gen));
    return image;
}

std::vector<std::uint8_t> blank(RecordKind kind) {
    std::vector<std::uint8_t> image(recordSize(kind));
    blankRecord(kind, image);
    return image;
}

// Applies text over a blank record; fails the test on an error.
std::vector<std::uint8_t> parsed(RecordKind kind, const std::string& text) {
    auto image = blank(kind);
    RecordTextError error;
    EXPECT_TRUE(applyRecordText(kind, text, image, error)) << "line " << error.line << ": " << error.message;
    return image;
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string viewOf(const std::vector<std::uint8_t>& image, TextField f) { return std::string(getText(image, f)); }

// ---- dump, then parse ----

TEST(RecordText, DumpThenParseGivesTheSameBytesForArbitraryImages) {
    for (RecordKind kind : {RecordKind::PCBOARD_SYS, RecordKind::USERS}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            auto image = randomImage(recordSize(kind), seed);
            if (kind == RecordKind::USERS && seed % 4 == 0) {  // MBF totals with a decimal form
                std::uint8_t mbf[8];
                ASSERT_TRUE(realToMbf(123456.0 * seed, mbf));
                std::copy(mbf, mbf + 8, image.begin() + users::uploadBytes.offset);
            }
            std::string text = recordToText(kind, image);
            // Parsed over other bytes, so nothing can come through from the base.
            auto back = randomImage(recordSize(kind), seed + 1000);
            RecordTextError error;
            ASSERT_TRUE(applyRecordText(kind, text, back, error))
                << "seed " << seed << " line " << error.line << ": " << error.message << "\n" << text;
            EXPECT_EQ(back, image) << "seed " << seed << "\n" << text;
        }
    }
}

TEST(RecordText, NoCallerMarksRoundTripAsText) {
    for (const char* mark : {"  ", "-1"}) {
        auto image = randomImage(recordSize(RecordKind::PCBOARD_SYS), 7);
        setText(image, pcbsys::userRecordText, mark);
        std::string text = recordToText(RecordKind::PCBOARD_SYS, image);
        EXPECT_TRUE(hasLine(text, std::string("userRecordNumber = \"") + mark + "\"")) << text;
        auto back = blank(RecordKind::PCBOARD_SYS);
        RecordTextError error;
        ASSERT_TRUE(applyRecordText(RecordKind::PCBOARD_SYS, text, back, error)) << error.message;
        EXPECT_EQ(back, image);
    }
}

TEST(RecordText, DumpShowsFieldsByNameAndTheRestAsRaw) {
    auto sys = blank(RecordKind::PCBOARD_SYS);
    setText(sys, pcbsys::displayFlag, "-1");
    setText(sys, pcbsys::printerFlag, " 0");
    setText(sys, pcbsys::firstName, "DANA");
    setByte(sys, pcbsys::graphicsCode, 'Y');
    setWord(sys, pcbsys::userRecordNumber, 2);
    setWord(sys, pcbsys::timeAdjust, static_cast<std::uint16_t>(-15));
    sys[9] = 0x00;
    sys[10] = 0xB3;
    std::string text = recordToText(RecordKind::PCBOARD_SYS, sys);
    EXPECT_TRUE(hasLine(text, "displayFlag = \"-1\""));
    EXPECT_TRUE(hasLine(text, "printerFlag = \" 0\""));
    EXPECT_TRUE(hasLine(text, "firstName = \"DANA           \""));
    EXPECT_TRUE(hasLine(text, "graphicsCode = \"Y\""));
    EXPECT_TRUE(hasLine(text, "userRecordNumber = 2"));
    EXPECT_TRUE(hasLine(text, "timeAdjust = -15"));
    EXPECT_TRUE(hasLine(text, "raw@9 = 00b3"));
    EXPECT_TRUE(hasLine(text, "raw@109 = 20202020202020202020202020202020202020"));

    auto user = blank(RecordKind::USERS);
    setText(user, users::name, "NIGHTOWL");
    setText(user, users::city, "Port \"Q\" \\ \xb3");
    setByte(user, users::pageLength, 23);
    user[users::conferenceFlags.offset] = 0x23;      // 0, 1, 5
    user[users::conferenceFlags.offset + 4] = 0x80;  // 39
    std::uint8_t mbf[8];
    ASSERT_TRUE(realToMbf(2600, mbf));
    std::copy(mbf, mbf + 8, user.begin() + users::uploadBytes.offset);
    user[users::downloadBytes.offset] = 0x01;  // a low byte that no decimal gives back
    user[users::downloadBytes.offset + 7] = 0x81;
    text = recordToText(RecordKind::USERS, user);
    EXPECT_TRUE(hasLine(text, "name = \"NIGHTOWL                 \""));
    EXPECT_TRUE(hasLine(text, "city = \"Port \\\"Q\\\" \\\\ \\xb3            \""));
    EXPECT_TRUE(hasLine(text, "pageLength = 23"));
    EXPECT_TRUE(hasLine(text, "conferenceFlags = 0 1 5 39"));
    EXPECT_TRUE(hasLine(text, "uploadBytes = 2600"));
    EXPECT_TRUE(hasLine(text, "downloadBytes = hex:0100000000000081"));
    EXPECT_TRUE(hasLine(text, "raw@224 = " + std::string(64, '0')));
    EXPECT_TRUE(hasLine(text, "raw@384 = 000000000000000000"));
}

// ---- writing fields from text ----

TEST(RecordText, FieldsAreWrittenAtTheirOffsets) {
    auto sys = parsed(RecordKind::PCBOARD_SYS,
                      "# a caller\r\n"
                      "\r\n"
                      "printerFlag =  0\r\n"
                      "firstName = DANA\r\n"
                      "fullName = \"DANA MARSH\"\r\n"
                      "sysopFlag = \" \"\r\n"
                      "graphicsCode = Y\r\n"
                      "userRecordNumber = 258\r\n"
                      "timeAllowed = -2\r\n"
                      "conference = 255\r\n"
                      "raw@40 = 41 42 43\r\n"
                      "raw@63 = \"\\x01Z\"\r\n");
    EXPECT_EQ(viewOf(sys, pcbsys::printerFlag), " 0");
    EXPECT_EQ(viewOf(sys, pcbsys::firstName), "DANA           ");
    EXPECT_EQ(viewOf(sys, pcbsys::fullName), "DANA MARSH               ");
    EXPECT_EQ(getByte(sys, pcbsys::sysopFlag), ' ');
    EXPECT_EQ(getByte(sys, pcbsys::graphicsCode), 'Y');
    EXPECT_EQ(sys[23], 0x02);
    EXPECT_EQ(sys[24], 0x01);
    EXPECT_EQ(sys[61], 0xFE);
    EXPECT_EQ(sys[62], 0xFF);
    EXPECT_EQ(sys[65], 0xFF);
    EXPECT_EQ(viewOf(sys, TextField{40, 4}), "ABC ");
    EXPECT_EQ(sys[63], 0x01);
    EXPECT_EQ(sys[64], 'Z');
    EXPECT_EQ(sys[0], ' ');  // untouched fields keep the blank base

    auto noCaller = parsed(RecordKind::PCBOARD_SYS, "userRecordNumber = -1\n");
    EXPECT_EQ(viewOf(noCaller, pcbsys::userRecordText), "-1");

    auto user = parsed(RecordKind::USERS, "conferenceFlags = 0, 9 39\nuploadBytes = 1\n");
    EXPECT_EQ(user[193], 0x01);
    EXPECT_EQ(user[194], 0x02);
    EXPECT_EQ(user[197], 0x80);
    EXPECT_EQ(user[223], 0x81);
}

TEST(RecordText, TextLongerThanItsFieldIsCut) {
    auto sys = blank(RecordKind::PCBOARD_SYS);
    setWord(sys, pcbsys::timeAllowed, 0x1234);
    RecordTextError error;
    ASSERT_TRUE(applyRecordText(RecordKind::PCBOARD_SYS,
                                "logonTime = 12:345678\n"
                                "firstName = \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n",
                                sys, error));
    EXPECT_EQ(viewOf(sys, pcbsys::logonTime), "12:34");
    EXPECT_EQ(getWord(sys, pcbsys::timeAllowed), 0x1234);  // the next field is not touched
    EXPECT_EQ(viewOf(sys, pcbsys::firstName), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(sys[40], ' ');
}

TEST(RecordText, BadLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        RecordKind kind;
        const char* line;
        const char* inMessage;
    };
    const Case cases[] = {
        {RecordKind::PCBOARD_SYS, "callerName = DANA", "unknown field \"callerName\""},
        {RecordKind::PCBOARD_SYS, "city = Harbor", "unknown field \"city\""},  // a USERS field
        {RecordKind::USERS, "firstName = DANA", "unknown field \"firstName\""},
        {RecordKind::USERS, "PageLength = 23", "unknown field"},  // names are exact
        {RecordKind::USERS, "pageLength = 256", "pageLength: bad number"},
        {RecordKind::USERS, "pageLength = 12x", "bad number"},
        {RecordKind::USERS, "pageLength =", "bad number"},
        {RecordKind::USERS, "pageLength = -1", "bad number"},
        {RecordKind::USERS, "timesOn = 32768", "bad number"},
        {RecordKind::USERS, "timesOn = -32769", "bad number"},
        {RecordKind::PCBOARD_SYS, "userRecordNumber = 65536", "bad number"},
        {RecordKind::PCBOARD_SYS, "userRecordNumber = -2", "bad number"},
        {RecordKind::USERS, "conferenceFlags = 0 40", "bad conference list"},
        {RecordKind::USERS, "uploadBytes = lots", "bad number"},
        {RecordKind::USERS, "uploadBytes = 1e300", "bad number"},
        {RecordKind::USERS, "uploadBytes = hex:0011", "bad number"},
        {RecordKind::PCBOARD_SYS, "graphicsCode = YES", "exactly one character"},
        {RecordKind::PCBOARD_SYS, "firstName = \"DANA", "missing closing quote"},
        {RecordKind::PCBOARD_SYS, "firstName = \"DA\"NA\"", "after the closing quote"},
        {RecordKind::PCBOARD_SYS, "firstName = \"\\q\"", "unknown escape"},
        {RecordKind::PCBOARD_SYS, "firstName = \"\\x4\"", "two hex digits"},
        {RecordKind::PCBOARD_SYS, "firstName DANA", "expected name = value"},
        {RecordKind::PCBOARD_SYS, "raw@128 = 00", "bad raw offset"},
        {RecordKind::PCBOARD_SYS, "raw@127 = 0000", "past the end"},
        {RecordKind::PCBOARD_SYS, "raw@9 = 0", "bad hex"},
        {RecordKind::PCBOARD_SYS, "raw@9 = 000", "bad hex"},
        {RecordKind::PCBOARD_SYS, "raw@9 = zz", "bad hex"},
        {RecordKind::PCBOARD_SYS, "raw@x = 00", "bad raw offset"},
    };
    for (const Case& c : cases) {
        auto image = blank(c.kind);
        RecordTextError error;
        std::string text = std::string("# comment\n\n") + c.line + "\n";
        EXPECT_FALSE(applyRecordText(c.kind, text, image, error)) << c.line;
        EXPECT_EQ(error.line, 3) << c.line;
        EXPECT_NE(error.message.find(c.inMessage), std::string::npos) << c.line << " gave: " << error.message;
    }
}

// ---- MBF ----

TEST(RecordText, MbfOfKnownValues) {
    struct Case {
        double value;
        std::array<std::uint8_t, 8> bytes;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0x00, 0x00}},
        {1, {0, 0, 0, 0, 0, 0, 0x00, 0x81}},
        {2600, {0, 0, 0, 0, 0, 0x80, 0x22, 0x8C}},
        {-0.75, {0, 0, 0, 0, 0, 0, 0xC0, 0x80}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 8> out{};
        ASSERT_TRUE(realToMbf(c.value, out.data())) << c.value;
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST(RecordText, MbfRoundTripsThroughMbfToReal) {
    for (double v : {2600.0, 0.0, 1.0, 1048576.0, 123456789.0, 0.5, -3.25}) {
        std::uint8_t bytes[8];
        ASSERT_TRUE(realToMbf(v, bytes)) << v;
        EXPECT_EQ(mbfToReal(bytes), v);
    }
}

TEST(RecordText, MbfOutOfRange) {
    std::uint8_t bytes[8];
    EXPECT_FALSE(realToMbf(1e300, bytes));
    EXPECT_FALSE(realToMbf(std::numeric_limits<double>::infinity(), bytes));
    EXPECT_FALSE(realToMbf(std::numeric_limits<double>::quiet_NaN(), bytes));
    // The largest exponent still fits; below the smallest value is zero.
    EXPECT_TRUE(realToMbf(std::ldexp(1.0, 126), bytes));
    EXPECT_EQ(bytes[7], 255);
    EXPECT_TRUE(realToMbf(std::ldexp(1.0, -140), bytes));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
