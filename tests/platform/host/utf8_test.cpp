#include "platform/host/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::REPLACEMENT_CHARACTER;
constexpr char32_t BAD = REPLACEMENT_CHARACTER;

TEST(Utf8, EncodingCoversEveryLength) {
    const std::pair<char32_t, const char*> cases[] = {
        {U'\x7f', "\x7f"}, {U'\u0080', "\xc2\x80"}, {U'\u07ff', "\xdf\xbf"},
        {U'\u0800', "\xe0\xa0\x80"}, {U'\uffff', "\xef\xbf\xbf"}, {U'\U00010000', "\xf0\x90\x80\x80"},
        {U'\U0010ffff', "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [cp, utf8] : cases) {
        EXPECT_EQ(platform::encodeUtf8(cp).view(), utf8) << std::hex << unsigned(cp);
        std::string out = "x";
        platform::appendUtf8(out, cp);
        EXPECT_EQ(out, std::string("x") + utf8) << std::hex << unsigned(cp);
    }
}

// Every byte fed on its own; what came out, in order.
std::vector<char32_t> decoded(std::string_view bytes, platform::Utf8Decoder& decoder) {
    std::vector<char32_t> out;
    for (char c : bytes)
        for (char32_t cp : decoder.feed(static_cast<std::uint8_t>(c))) out.push_back(cp);
    return out;
}

struct DecodeCase {
    const char* name;
    std::string_view bytes;
    std::vector<char32_t> codePoints;
    bool pendingAfter = false;
};

TEST(Utf8, DecoderReadsGoodAndBrokenInputAByteAtATime) {
    using namespace std::literals;
    const DecodeCase cases[] = {
        {"ascii and controls", "A\x1b[1;32m\r\0"sv, {'A', 0x1B, '[', '1', ';', '3', '2', 'm', '\r', 0}},
        {"two bytes", "\xc3\x9f", {U'ß'}},
        {"three bytes", "\xe2\x94\x82", {U'│'}},
        {"four bytes", "\xf0\x9f\x98\x80", {U'\U0001F600'}},
        {"last code point", "\xf4\x8f\xbf\xbf", {U'\U0010FFFF'}},
        {"either side of the surrogates", "\xed\x9f\xbf\xee\x80\x80", {U'\uD7FF', U'\uE000'}},
        {"overlong two", "\xc0\xaf", {BAD}},
        {"overlong two, C1", "\xc1\x81", {BAD}},
        {"overlong three", "\xe0\x80\xaf", {BAD}},
        {"overlong four", "\xf0\x80\x80\xaf", {BAD}},
        {"surrogate", "\xed\xa0\x80", {BAD}},
        {"last surrogate", "\xed\xbf\xbf", {BAD}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {BAD}},
        {"lead past U+10FFFF", "\xf5\x80\x80\x80", {BAD}},
        {"lone continuations", "\x80\xbf", {BAD, BAD}},
        {"never a lead", "\xf8\xfe\xff", {BAD, BAD, BAD}},
        {"cut short by ascii", "\xe2\x94" "a", {BAD, 'a'}},
        {"cut short by ESC, which stays", "\xe2\x1b[", {BAD, 0x1B, '['}},
        {"cut short by another lead", "\xe2\xc3\x9f", {BAD, U'ß'}},
        {"four cut short at three", "\xf0\x9f\x98" "b", {BAD, 'b'}},
        {"unfinished waits", "x\xe2\x94", {'x'}, true},
    };
    for (const DecodeCase& c : cases) {
        platform::Utf8Decoder decoder;
        EXPECT_EQ(decoded(c.bytes, decoder), c.codePoints) << c.name;
        EXPECT_EQ(decoder.pending(), c.pendingAfter) << c.name;
    }
}

TEST(Utf8, ACharacterSplitAcrossFeedsIsWholeAtItsLastByte) {
    platform::Utf8Decoder decoder;
    EXPECT_TRUE(decoded("\xe2", decoder).empty());
    EXPECT_TRUE(decoded("\x95", decoder).empty());
    EXPECT_EQ(decoded("\x94" "a", decoder), (std::vector<char32_t>{U'╔', 'a'}));
    EXPECT_FALSE(decoder.pending());
    decoded("\xe2", decoder);
    decoder.reset();
    EXPECT_EQ(decoded("\x94", decoder), (std::vector<char32_t>{BAD}));  // nothing under way any more
}

}  // namespace
