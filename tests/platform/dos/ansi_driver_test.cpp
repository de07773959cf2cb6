#include "platform/dos/ansi_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "platform/host/console/console.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"

using platform::screen;
using platform::writeStandardOutput;

namespace {

class AnsiDriverTest : public ::testing::Test {
protected:
    void SetUp() override { freshMachine(); }
    void TearDown() override { freshMachine(); }

    static void feed(std::string_view bytes) { writeStandardOutput(bytes); }
    static int cursorRow() { return screen().cursorRow(); }
    static int cursorCol() { return screen().cursorCol(); }
};

std::string pad(std::string text) {
    text.resize(platform::SCREEN_COLUMNS, ' ');
    return text;
}

// What a screen and its driver hold: every cell, the cursor, the colour, the bells.
struct DriverState {
    std::vector<std::string> cells;
    int row, col;
    std::uint8_t attr;
    int bells;
    bool operator==(const DriverState&) const = default;
};

DriverState stateOf(const platform::ScreenModel& s, const platform::AnsiDriver& d) {
    std::vector<std::string> cells;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        std::string line;
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) {
            line += static_cast<char>(s.at(r, c).ch);
            line += static_cast<char>(s.at(r, c).attr);
        }
        cells.push_back(line);
    }
    return {cells, s.cursorRow(), s.cursorCol(), d.attribute(), s.bellCount()};
}

// `text` written in blocks of `block` bytes (0: whole) must leave what feed() leaves
// byte by byte, and after every block the status rows' count and the screen's
// generation must have moved for both or for neither; a last character shows the
// state each was left in (inside a sequence or not).
void expectWritesActAsFeed(std::string_view text, std::size_t block) {
    platform::ScreenModel written, fed;
    platform::AnsiDriver writer(written), feeder(fed);
    writer.reset();
    feeder.reset();
    const std::string all = std::string(text) + "Z";
    const std::size_t step = block == 0 ? all.size() : block;
    for (std::size_t at = 0; at < all.size(); at += step) {
        const std::string_view part = std::string_view(all).substr(at, step);
        const auto writtenChanges = writer.bottomRowChanges(), fedChanges = feeder.bottomRowChanges();
        const auto writtenGeneration = written.generation(), fedGeneration = fed.generation();
        writer.write(part);
        for (char c : part) feeder.feed(static_cast<std::uint8_t>(c));
        ASSERT_EQ(writer.bottomRowChanges() != writtenChanges, feeder.bottomRowChanges() != fedChanges)
            << "block at " << at;
        ASSERT_EQ(written.generation() != writtenGeneration, fed.generation() != fedGeneration) << "block at " << at;
    }
    EXPECT_TRUE(stateOf(written, writer) == stateOf(fed, feeder));
}

// A long stream of text, controls, and sequences whole and broken, from a fixed seed.
std::string mixedStream(std::size_t size) {
    static const char* const pieces[] = {
        "\x1b[1;33m", "\x1b[0;37m", "\x1b[1;37;44m", "\x1b[m", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J",
        "\x1b[2J", "\x1b[3J", "\x1b[5;70H", "\x1b[25;1H", "\x1b[24;79H", "\x1b[3A", "\x1b[12C", "\x1b[4D",
        "\x1b[B", "\x1b[s", "\x1b[u", "\x1b[7m", "\x1b[5m", "\x1b[;31m", "\x1b[31;m", "\x1b[?25l", "\x1b[1:2m",
        "\x1b[6n", "\x1b(B", "\x1b" "7", "\x1b[1\r;32m", "\x1b[1;3\xb3", "\x1b[2\x18", "\x1b[\x1a", "\x1b",
        "\x1b[", "\r\n", "\r", "\n", "\b", "\t", "\a", "\x01", "\x7f", "\x00", "\xc9\xcd\xcd\xbb", "word ",
        "conference ", "a", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq",
        "0123456789012345678901234567890123456789", "\x1b[99999999999;4294967297H", "\x1b[4294967327m",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;31m", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;9;9H",
    };
    std::string out;
    std::uint32_t seed = 20251224;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const char* piece = pieces[(seed >> 16) % std::size(pieces)];
        out.append(piece, piece[0] == '\0' ? 1 : std::strlen(piece));
    }
    return out;
}

TEST_F(AnsiDriverTest, WritesInBlocksActAsFeedByteByByte) {
    const std::string texts[] = {
        "\x1b[1;33mgold\x1b[0m grey",
        "\x1b[5;10Hat\x1b[2Aup\x1b[3Cright\x1b[Kcut",
        "\x1b[1;37;44m\xc9\xcd\xbb\x1b[m\x1b[;31mred",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;31mmany",
        "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;7;9Hplaced",
        "\x1b[99999;99999Hfar\x1b[99999999999999999999;5Hhuge\x1b[4294967327mwrap",
        "\x1b[?25lprivate\x1b[1:2mcolon\x1b[1 qintermediate",
        "\x1b[1\r;33mcontrol inside\x1b[1\x1b[32mrestarted",
        "\x1b[1;3\xb3" "broken\x1b(Bescape\x1b[2J\x1b[Hcleared",
        "\x1b[1;3\x18" "4mcancelled\x1b[2\x1a" "Jsubstituted",
        // Runs around 16 bytes and up to and past column 80, with controls drawn.
        "\x1b[1;65H0123456789abcdef\x1b[1;64H0123456789abcdefg\x1b[2;66Habcdefghijklmno",
        "\x1b[3;70H\x1b[1;36mthe quick brown fox jumps over the lazy dog and on and on\x1b[0m",
        "a\x01" "b\x7f" "c\x18" "d\x1a" "e" + std::string(1, '\0') + "f\x1b[1;60H" + std::string(40, '\x01'),
        "abc\b\bX\tY\b\b\b\b\b\b\b\b\b\bZ\x1b[1;79H\t\tT",
        "ab\acd\a",
        // The bottom row: a wrap and line feeds there scroll the whole screen.
        "\x1b[25;1H" + std::string(200, 'w') + "\r\n\n\x1b[41m\x1b[25;75Hedge of the screen",
        "\x1b[24;1H\x1b[44m\x1b[K\x1b[1K\x1b[2K\x1b[25;40H\x1b[J\x1b[1J\x1b[3J\x1b[3K",
        "\x1b[1;33",
        "\x1b",
        "\x1b[",
        mixedStream(20000),
    };
    for (const std::string& text : texts) {
        for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{16}, std::size_t{17}, std::size_t{130}}) {
            SCOPED_TRACE(::testing::Message() << "blocks of " << block << ": " << text.substr(0, 60));
            expectWritesActAsFeed(text, block);
        }
    }
}

TEST_F(AnsiDriverTest, PrintsTextAndHandlesCrLf) {
    feed("Harbor Lights\r\nBBS");
    EXPECT_EQ(row(0), pad("Harbor Lights"));
    EXPECT_EQ(row(1), pad("BBS"));
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorCol(), 3);
}

TEST_F(AnsiDriverTest, LineFeedKeepsTheColumn) {
    feed("ab\ncd");
    EXPECT_EQ(rowTrimmed(0), "ab");
    EXPECT_EQ(rowTrimmed(1), "  cd");
}

TEST_F(AnsiDriverTest, CursorPosition) {
    struct Case {
        const char* sequence;
        int row, col;
    } cases[] = {
        {"\x1b[5;10H", 4, 9},
        {"\x1b[5;10f", 4, 9},
        {"\x1b[H", 0, 0},
        {"\x1b[7H", 6, 0},
        {"\x1b[;12H", 0, 11},
        {"\x1b[0;0H", 0, 0},
        {"\x1b[25;80H", 24, 79},
        {"\x1b[99;200H", 24, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence + 1));
        feed("\x1b[12;40H");  // somewhere else first
        feed(c.sequence);
        EXPECT_EQ(cursorRow(), c.row);
        EXPECT_EQ(cursorCol(), c.col);
    }
    feed("\x1b[3;4HX");
    EXPECT_EQ(row(2), pad("   X"));
}

TEST_F(AnsiDriverTest, RelativeMovesStopAtTheEdges) {
    struct Case {
        const char* sequence;
        int row, col;
    } cases[] = {
        {"\x1b[A", 9, 20},   {"\x1b[3A", 7, 20},  {"\x1b[50A", 0, 20}, {"\x1b[B", 11, 20},
        {"\x1b[4B", 14, 20}, {"\x1b[50B", 24, 20}, {"\x1b[C", 10, 21}, {"\x1b[9C", 10, 29},
        {"\x1b[99C", 10, 79}, {"\x1b[D", 10, 19},  {"\x1b[5D", 10, 15}, {"\x1b[99D", 10, 0},
        {"\x1b[0A", 9, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence + 1));
        feed("\x1b[11;21H");
        feed(c.sequence);
        EXPECT_EQ(cursorRow(), c.row);
        EXPECT_EQ(cursorCol(), c.col);
    }
}

TEST_F(AnsiDriverTest, SaveAndRestoreCursor) {
    feed("\x1b[4;6H\x1b[s\x1b[20;70HQ\x1b[uX");
    EXPECT_EQ(row(3), pad("     X"));
    EXPECT_EQ(row(19)[69], 'Q');
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorCol(), 6);
}

TEST_F(AnsiDriverTest, EraseScreenClearsInTheCurrentColourAndHomes) {
    markRows();
    feed("\x1b[10;10H\x1b[44m\x1b[2J");
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        EXPECT_EQ(row(r), pad("")) << "row " << r;
        EXPECT_EQ(attrAt(r, 0), 0x17);
        EXPECT_EQ(attrAt(r, 79), 0x17);
    }
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorCol(), 0);
}

TEST_F(AnsiDriverTest, EraseLineFromTheCursorToTheEnd) {
    markRows();
    feed("\x1b[3;11H\x1b[K");
    EXPECT_EQ(row(2), std::string(10, 'C') + std::string(70, ' '));
    EXPECT_EQ(row(1), markedRow(1));
    EXPECT_EQ(row(3), markedRow(3));
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorCol(), 10);
}

TEST_F(AnsiDriverTest, SelectGraphicRenditionComposesThePcAttribute) {
    struct Case {
        const char* params;
        std::uint8_t attr;
    } cases[] = {
        {"", 0x07},           {"0", 0x07},          {"1;31;44", 0x1C},  {"5;33;41", 0xC6},
        {"37;40;1", 0x0F},    {"7", 0x70},          {"0;1;5;32;46", 0xBA}, {"34", 0x01},
        {"36;45", 0x53},      {"8", 0x07},          {"1;31;0;35", 0x05}, {"30;47", 0x70},
        {"31;1;7", 0x48},     {"99;38;50", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        platform::standardOutputDriver().reset();
        feed("\x1b[1;1H" + std::string("\x1b[") + c.params + "mZ");
        EXPECT_EQ(platform::standardOutputDriver().attribute(), c.attr);
        EXPECT_EQ(attrAt(0, 0), c.attr);
        EXPECT_EQ(row(0)[0], 'Z');
    }
}

TEST_F(AnsiDriverTest, SelectGraphicRenditionAccumulatesUntilReset) {
    feed("\x1b[1m\x1b[34mA\x1b[45mB\x1b[mC");
    EXPECT_EQ(attrAt(0, 0), 0x09);
    EXPECT_EQ(attrAt(0, 1), 0x59);
    EXPECT_EQ(attrAt(0, 2), 0x07);
}

TEST_F(AnsiDriverTest, LineFeedOnTheBottomRowScrollsTheWholeScreen) {
    markRows();
    feed("\x1b[41m\x1b[25;5H\n");
    for (int r = 0; r < platform::SCREEN_ROWS - 1; ++r) EXPECT_EQ(row(r), markedRow(r + 1)) << "row " << r;
    EXPECT_EQ(row(24), pad(""));
    EXPECT_EQ(attrAt(24, 0), 0x47);
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorCol(), 4);
}

TEST_F(AnsiDriverTest, WrapsAtColumn80) {
    feed("\x1b[1;79HXYZ");
    EXPECT_EQ(row(0).substr(78), "XY");
    EXPECT_EQ(row(1), pad("Z"));
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorCol(), 1);
}

TEST_F(AnsiDriverTest, WrapOnTheBottomRowScrolls) {
    markRows();
    feed("\x1b[25;80HXY");
    EXPECT_EQ(row(0), markedRow(1));
    EXPECT_EQ(row(23), std::string(79, 'Y') + "X");
    EXPECT_EQ(row(24), pad("Y"));
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorCol(), 1);
}

TEST_F(AnsiDriverTest, BackspaceMovesWithoutErasing) {
    feed("abc\bX");
    EXPECT_EQ(rowTrimmed(0), "abX");
    feed("\r\b\bY");
    EXPECT_EQ(rowTrimmed(0), "YbX");
    EXPECT_EQ(cursorCol(), 1);
}

TEST_F(AnsiDriverTest, TabGoesToTheNextMultipleOfEight) {
    struct Case {
        int startCol, col;
    } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {70, 72}, {72, 79}, {79, 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startCol);
        screen().setCursor(3, c.startCol);
        feed("\t");
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorCol(), c.col);
    }
    feed("\r--------\tX");
    EXPECT_EQ(rowTrimmed(3), "--------        X");
}

class CountingBackend : public platform::ConsoleBackend {
public:
    explicit CountingBackend(int& bells) : bells_(bells) {}
    void present(const platform::ScreenModel&) override {}
    void pollInput(platform::KeyboardBuffer&) override {}
    void bell() override { ++bells_; }

private:
    int& bells_;
};

TEST_F(AnsiDriverTest, BellRingsTheScreenAndTheTerminalAndLeavesTheCursor) {
    int terminalBells = 0;
    platform::setConsoleBackend(std::make_unique<CountingBackend>(terminalBells));
    feed("ab\a\a");
    EXPECT_EQ(screen().bellCount(), 2);
    EXPECT_EQ(terminalBells, 2);
    EXPECT_EQ(rowTrimmed(0), "ab");
    EXPECT_EQ(cursorCol(), 2);
}

TEST_F(AnsiDriverTest, UnknownSequencesAreConsumedSilently) {
    feed("A\x1b[?25lB\x1b[6nC\x1b(BD\x1b" "7E\x1b[=7hF\x1b[2;3rG\x1b[1 qH");
    EXPECT_EQ(row(0), pad("ABCDEFGH"));
    EXPECT_EQ(cursorRow(), 0);
}

TEST_F(AnsiDriverTest, TooManyParametersAreBoundedAndHarmless) {
    std::string many = "\x1b[1";
    for (int i = 0; i < 200; ++i) many += ";5";
    many += ";31mX";
    feed(many);
    // The colour past the last slot is dropped; the sequence still ends at its
    // final byte and the text after it is shown.
    EXPECT_EQ(rowTrimmed(0), "X");
    EXPECT_EQ(attrAt(0, 0), 0x8F);
}

TEST_F(AnsiDriverTest, HugeParametersAreBoundedAndHarmless) {
    feed("\x1b[99999999999999999999999999;5HX");
    EXPECT_EQ(row(24), pad("    X"));
    feed("\x1b[4294967297A\x1b[4294967297D");
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorCol(), 0);
    feed("\x1b[4294967296;4294967296H");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorCol(), 79);
    feed("\x1b[H\x1b[4294967327mZ");  // 2^32 + 31 must not wrap round to 31
    EXPECT_EQ(attrAt(0, 0), 0x07);
}

TEST_F(AnsiDriverTest, ControlsInsideASequenceActAndTheSequenceGoesOn) {
    feed("ab\x1b[\r2CX");
    EXPECT_EQ(rowTrimmed(0), "abX");
    feed("\x1b[3\x18Y");  // CAN abandons the sequence
    EXPECT_EQ(rowTrimmed(0), "abXY");
}

TEST_F(AnsiDriverTest, GraphicsCharacterBreaksOffASequenceAndIsShown) {
    feed("\x1b[3\xb3X");
    EXPECT_EQ(row(0).substr(0, 2), "\xb3X");
}

TEST_F(AnsiDriverTest, ResetRestoresTheDefaultAttribute) {
    feed("\x1b[1;5;44m");
    platform::standardOutputDriver().reset();
    feed("Q");
    EXPECT_EQ(attrAt(0, 0), platform::ATTR_NORMAL);
}

}  // namespace
