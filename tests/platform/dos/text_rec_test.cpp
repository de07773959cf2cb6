#include <gtest/gtest.h>

#include "run_error.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/runtime.h"
#include "platform/dos/text_rec.h"
#include "platform/platform.h"

namespace {

using platform::TextRec;

// A device over a string: input handed out in chunks of a chosen size, output
// collected, every operation counted.
struct MemoryDevice {
    std::string input;
    std::size_t inputPos = 0;
    std::size_t chunk = 128;
    std::string output;
    std::vector<std::size_t> transfers;  // bytes per output transfer
    int flushes = 0;
    int closes = 0;
    int openResult = 0;
    int transferResult = 0;
};

// The device behind each bound record (a record carries only its operations).
std::map<const TextRec*, MemoryDevice*> devices;
MemoryDevice& dev(TextRec& f) { return *devices.at(&f); }

int memTransfer(TextRec& f) {
    MemoryDevice& d = dev(f);
    if (f.mode == platform::TextMode::Input) {
        std::size_t n = std::min({d.chunk, std::size_t{f.bufferSize}, d.input.size() - d.inputPos});
        d.input.copy(reinterpret_cast<char*>(f.buf()), n, d.inputPos);
        d.inputPos += n;
        f.bufferFill = static_cast<std::uint16_t>(n);
        f.bufferPos = 0;
    } else {
        d.output.append(reinterpret_cast<const char*>(f.buf()), f.bufferPos);
        d.transfers.push_back(f.bufferPos);
        f.bufferPos = 0;
    }
    return d.transferResult;
}
int memFlush(TextRec& f) {
    ++dev(f).flushes;
    return 0;
}
int memClose(TextRec& f) {
    ++dev(f).closes;
    return 0;
}
int memOpen(TextRec& f) {
    f.transfer = memTransfer;
    f.flush = memFlush;
    f.close = memClose;
    return dev(f).openResult;
}

void bind(TextRec& f, MemoryDevice& d) {
    f = TextRec{};
    f.open = memOpen;
    devices[&f] = &d;
}

// One line, kept to `capacity` characters.
std::string readLineOf(TextRec& f, std::size_t capacity) {
    std::vector<char> buf(capacity);
    std::size_t len = 0;
    platform::readLineInto(f, buf.data(), capacity, len);
    return std::string(buf.data(), len);
}

// Every line of the text, read with lines kept to `capacity` characters.
std::vector<std::string> readAll(TextRec& f, std::size_t capacity) {
    std::vector<std::string> lines;
    std::vector<char> buf(capacity);
    for (int guard = 0; !platform::eof(f) && guard < 100; ++guard) {
        std::size_t len = 0;
        platform::readLineInto(f, buf.data(), capacity, len);
        lines.emplace_back(buf.data(), len);
    }
    return lines;
}


class TextRecTest : public ::testing::Test {
protected:
    void TearDown() override { platform::resetMachine(); }
};

TEST_F(TextRecTest, LinesEndAtLineBreaksAndTextEndsAtCtrlZ) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", "abc\r\ndef\r\n", {"abc", "def"}},
        {"no final line end", "abc\r\ndef", {"abc", "def"}},
        {"lone cr and lone lf", "abc\rdef\nghi", {"abc", "def", "ghi"}},
        {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"empty file", "", {}},
        {"ctrl-z ends the text", std::string("abc\r\n\x1a" "def\r\n"), {"abc"}},
        {"ctrl-z inside a line", std::string("ab\x1a" "cd\r\nef\r\n"), {"ab"}},
        {"overlong line cut, rest passed over", "0123456789ABCDEF\r\nxyz\r\n", {"0123456789", "xyz"}},
        {"exactly full", "0123456789\r\n", {"0123456789"}},
    };
    // Chunk sizes 1 and 3 put line ends (and CR LF pairs) across buffer refills.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{128}}) {
        for (const Case& c : cases) {
            MemoryDevice d;
            d.input = c.text;
            d.chunk = chunk;
            TextRec f;
            bind(f, d);
            platform::reset(f);
            EXPECT_EQ(readAll(f, 10), c.lines) << c.name << ", chunk " << chunk;
            EXPECT_TRUE(platform::eof(f));
            platform::close(f);
            EXPECT_EQ(d.closes, 1);
        }
    }
}

TEST_F(TextRecTest, ReadingAtTheEndGivesEmptyLinesAndCtrlZ) {
    MemoryDevice d;
    d.input = std::string("a\r\n\x1a" "b");
    TextRec f;
    bind(f, d);
    platform::reset(f);
    EXPECT_EQ(platform::readChar(f), 'a');
    EXPECT_EQ(platform::readChar(f), '\r');
    EXPECT_EQ(platform::readChar(f), '\n');
    EXPECT_TRUE(platform::eof(f));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(platform::readChar(f), static_cast<char>(platform::CTRL_Z));
        EXPECT_EQ(readLineOf(f, 5), "");
        EXPECT_TRUE(platform::eof(f));
    }
}

TEST_F(TextRecTest, LargerBufferOfTheCaller) {
    MemoryDevice d;
    d.input = std::string(300, 'x') + "\r\nend";
    d.chunk = 4096;
    std::uint8_t big[4096];
    TextRec f;
    bind(f, d);
    platform::setTextBuffer(f, big, sizeof big);
    platform::reset(f);
    EXPECT_EQ(readLineOf(f, 255).size(), 255u);
    EXPECT_EQ(readLineOf(f, 255), "end");
    EXPECT_EQ(d.inputPos, d.input.size());  // one transfer took it all
}

TEST_F(TextRecTest, WritesBufferUntilFullAndFlushEveryStatement) {
    MemoryDevice d;
    TextRec f;
    bind(f, d);
    platform::rewrite(f);
    platform::write(f, std::string(300, 'a'));
    EXPECT_EQ(d.transfers, (std::vector<std::size_t>{128, 128}));
    EXPECT_EQ(d.flushes, 1);
    platform::writeLine(f, "bc");
    platform::writeLine(f);
    EXPECT_EQ(d.flushes, 3);
    EXPECT_EQ(d.output.size(), 256u);

    platform::close(f);
    EXPECT_EQ(d.transfers.back(), 300u - 256u + 6u);
    EXPECT_EQ(d.output, std::string(300, 'a') + "bc\r\n\r\n");
    EXPECT_EQ(d.closes, 1);
    EXPECT_EQ(f.mode, platform::TextMode::Closed);
}

// A write-through device (the console's, standard output's) reads output(): each
// write reaches it whole, as written, whatever the buffer's size.
int throughTransfer(TextRec& f) {
    MemoryDevice& d = dev(f);
    if (f.bufferPos == 0) return 0;  // the flush at a statement's end
    d.output.append(reinterpret_cast<const char*>(f.output()), f.bufferPos);
    d.transfers.push_back(f.bufferPos);
    f.bufferPos = 0;
    return d.transferResult;
}

TEST_F(TextRecTest, WriteThroughDeviceGetsEachWriteWhole) {
    MemoryDevice d;
    TextRec f;
    bind(f, d);
    f.open = [](TextRec& r) { return platform::openWriteThrough(r, throughTransfer); };
    platform::rewrite(f);
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    platform::write(f, text);
    platform::writeLine(f, "bc");
    platform::write(f, "");
    EXPECT_EQ(d.output, text + "bc\r\n");
    EXPECT_EQ(d.transfers, (std::vector<std::size_t>{300, 2, 2}));
    EXPECT_EQ(f.bufferPos, 0u);
    d.transferResult = 29;
    EXPECT_EQ(runErrorOf([&] { platform::write(f, "z"); }), 29);
}

TEST_F(TextRecTest, ExplicitFlushHandsOverWhatIsBuffered) {
    MemoryDevice d;
    TextRec f;
    bind(f, d);
    platform::append(f);
    EXPECT_EQ(f.mode, platform::TextMode::Output);
    EXPECT_EQ(f.request, platform::TextOpen::Append);
    platform::write(f, "xy");
    EXPECT_EQ(d.output, "");
    platform::flush(f);
    EXPECT_EQ(d.output, "xy");
}

TEST_F(TextRecTest, WrongStateGivesPascalErrors) {
    struct Case {
        const char* name;
        int open;  // 0 closed, 1 input, 2 output, -1 never assigned
        std::function<void(TextRec&)> op;
        int error;
    };
    const Case cases[] = {
        {"read closed", 0, [](TextRec& f) { platform::readChar(f); }, platform::RTE_FILE_NOT_OPEN},
        {"eof closed", 0, [](TextRec& f) { platform::eof(f); }, platform::RTE_FILE_NOT_OPEN},
        {"write closed", 0, [](TextRec& f) { platform::write(f, "x"); }, platform::RTE_FILE_NOT_OPEN},
        {"close closed", 0, [](TextRec& f) { platform::close(f); }, platform::RTE_FILE_NOT_OPEN},
        {"read output", 2, [](TextRec& f) { platform::readChar(f); }, platform::RTE_NOT_OPEN_FOR_INPUT},
        {"readln output", 2, [](TextRec& f) { readLineOf(f, 9); },
         platform::RTE_NOT_OPEN_FOR_INPUT},
        {"write input", 1, [](TextRec& f) { platform::writeLine(f, "x"); }, platform::RTE_NOT_OPEN_FOR_OUTPUT},
        {"flush input", 1, [](TextRec& f) { platform::flush(f); }, platform::RTE_NOT_OPEN_FOR_OUTPUT},
        {"reset unassigned", -1, [](TextRec& f) { platform::reset(f); }, platform::RTE_FILE_NOT_ASSIGNED},
        {"close input", 1, [](TextRec& f) { platform::close(f); }, 0},
    };
    for (const Case& c : cases) {
        MemoryDevice d;
        TextRec f;
        if (c.open >= 0) bind(f, d);
        if (c.open == 1) platform::reset(f);
        if (c.open == 2) platform::rewrite(f);
        EXPECT_EQ(runErrorOf([&] { c.op(f); }), c.error) << c.name;
    }
    TextRec never;
    EXPECT_EQ(platform::tryClose(never), platform::RTE_FILE_NOT_OPEN);
}

TEST_F(TextRecTest, DeviceFailuresReachTheCaller) {
    MemoryDevice d;
    TextRec f;
    bind(f, d);
    d.openResult = 2;
    EXPECT_EQ(platform::tryReset(f), 2);
    EXPECT_EQ(f.mode, platform::TextMode::Closed);
    EXPECT_EQ(runErrorOf([&] { platform::reset(f); }), 2);
    EXPECT_EQ(runErrorOf([&] { platform::append(f); }), 2);

    d.openResult = 0;
    d.transferResult = 29;
    platform::rewrite(f);
    EXPECT_EQ(runErrorOf([&] { platform::write(f, std::string(128, 'z')); }), 29);
    d.input = "abc";
    platform::reset(f);
    EXPECT_EQ(runErrorOf([&] { platform::eof(f); }), 29);
}

TEST_F(TextRecTest, ReopeningClosesFirst) {
    MemoryDevice d;
    TextRec f;
    bind(f, d);
    platform::rewrite(f);
    platform::write(f, "pending");
    platform::reset(f);
    EXPECT_EQ(d.output, "pending");
    EXPECT_EQ(d.closes, 1);
    EXPECT_EQ(f.mode, platform::TextMode::Input);
}

}  // namespace
