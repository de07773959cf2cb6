#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "io/local_output.h"
#include "io/output.h"
#include "io_fixture.h"
#include "local/console.h"
#include "platform/bios/video.h"
#include "platform/dos/ansi_driver.h"
#include "platform/host/console/console.h"

namespace {

// Everything a look at the local screen can tell: every cell with its attribute,
// the cursor, the bells, the colour the ANSI driver goes on in, and the status
// redraws the text set off.
struct Look {
    std::array<platform::Cell, platform::SCREEN_ROWS * platform::SCREEN_COLUMNS> cells{};
    int row = 0, col = 0, bells = 0, redraws = 0;
    std::uint8_t attr = 0;
    bool operator==(const Look&) const = default;
};

int redraws = 0;

// The status line's redraw, as the sysop's own does it: both rows drawn anew.
void drawStatusRows(int page) {
    ++redraws;
    int row = 0, col = 0;
    platform::biosGetCursor(row, col);
    for (int r = platform::SCREEN_ROWS - 2; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) {
            platform::biosSetCursor(r, c);
            platform::biosWriteCharAttr(static_cast<std::uint8_t>('0' + page + r % 2), 0x70);
        }
    platform::biosSetCursor(row, col);
}

Look look() {
    const platform::ScreenModel& s = platform::screen();
    Look l;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) l.cells[r * platform::SCREEN_COLUMNS + c] = s.at(r, c);
    l.row = s.cursorRow();
    l.col = s.cursorCol();
    l.bells = s.bellCount();
    l.redraws = redraws;
    l.attr = platform::standardOutputDriver().attribute();
    return l;
}

std::string describe(const Look& l) {
    std::string text;
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) text += static_cast<char>(l.cells[r * platform::SCREEN_COLUMNS + c].ch);
        text += '\n';
    }
    return text + "cursor " + std::to_string(l.row) + "," + std::to_string(l.col) + " attr " + std::to_string(l.attr) +
           " bells " + std::to_string(l.bells) + " redraws " + std::to_string(l.redraws);
}

// A step of a script: output, or a look at the screen (an empty step).
using Step = std::function<void()>;

class LocalOutputTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        start();
    }
    void TearDown() override {
        holdLocalLines(true);
        IoTest::TearDown();
    }
    // The screen as a busy board leaves it: a status line kept below a window of
    // 23 rows, the caller's screen in colour, rows marked so that scrolls show.
    void start() {
        freshMachine();
        redraws = 0;
        setText(g.host.pcbSys, pcbsys::displayFlag, "-1");
        setText(g.host.pcbSys, pcbsys::callerAlarmFlag, "-1");
        hooks.statusRedraw = drawStatusRows;
        g.host.graphicsMode = true;
        setWindow(1, 1, 80, 23);
        g.sysop.statusLineShown = true;
        markRows();
        drawStatusRows(0);
        gotoXY(1, 23);
    }
    // The looks a script gives (at each empty step and at its end), the lines held
    // or each drawn at once.
    std::vector<Look> run(const std::vector<Step>& script, bool held) {
        start();
        holdLocalLines(held);
        std::vector<Look> looks;
        for (const Step& s : script) {
            if (s) s();
            else looks.push_back(look());
        }
        looks.push_back(look());
        holdLocalLines(true);
        return looks;
    }
    void expectSameLooks(const std::vector<Step>& script) {
        const std::vector<Look> drawn = run(script, false), held = run(script, true);
        ASSERT_EQ(drawn.size(), held.size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
            EXPECT_TRUE(drawn[i] == held[i]) << "look " << i << "\ndrawn at once:\n"
                                             << describe(drawn[i]) << "\nheld:\n"
                                             << describe(held[i]);
    }
};

Step showLine(std::string text) {
    return [text] { displayLine(text); };
}
Step showText(std::string t) {
    return [t] { displayText(t); };
}
Step lookNow() { return {}; }

// A line of the usual tutorial screen: a box edge, a colour every word, now and
// then an erase to the end of the row; `n` makes each one different.
std::string colouredLine(int n, int words) {
    static const char* const colours[] = {"\x1b[1;33m", "\x1b[0;37m", "\x1b[1;36m", "\x1b[1;37;44m", "\x1b[0m"};
    std::string l = "\x1b[1;33;44m\xba\x1b[0m ";
    for (int w = 0; w < words; ++w) {
        l += colours[(n + w) % 5];
        l += "word" + std::to_string(n) + " ";
    }
    if (n % 3 == 0) l += "\x1b[K";
    return l;
}

std::vector<Step> manyLines(int count, int words) {
    std::vector<Step> s;
    for (int n = 0; n < count; ++n) s.push_back(showLine(colouredLine(n, words)));
    return s;
}

std::vector<Step> plainLines(int count) {
    std::vector<Step> s;
    for (int n = 0; n < count; ++n) s.push_back(showLine(std::string(60, '=') + std::to_string(n)));
    return s;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(LocalOutputTest, HeldLinesLookAsLinesDrawnAtOnce) {
    struct Case {
        const char* name;
        std::vector<Step> script;
    };
    const std::string wide = colouredLine(7, 12);  // wraps once
    const std::string cut = colouredLine(8, 9);
    const Case cases[] = {
        {"plain lines", {showLine("one"), showLine("two"), showLine("three")}},
        {"many screens of colour", manyLines(400, 6)},
        {"one colour, then many screens without a change",
         std::vector<Step>{showLine("\x1b[5;7;1;35mblinking reverse")} + plainLines(600) +
             std::vector<Step>{showLine("\x1b[44mblue")} + plainLines(600) + std::vector<Step>{showText("end")}},
        {"many screens, looked at now and then",
         manyLines(30, 6) + std::vector<Step>{lookNow()} + manyLines(90, 6) + std::vector<Step>{lookNow()} +
             manyLines(5, 6)},
        {"lines that wrap", manyLines(60, 12) + manyLines(60, 20) + manyLines(3, 6)},
        {"wider than one line of text", {showText(std::string(150, 'x')), showLine("y"), showText(std::string(170, 'z')), showLine("")}},
        {"text that would wrap onto the status rows",
         manyLines(30, 6) + std::vector<Step>{showText(std::string(250, 'w')), lookNow(), showLine("")} + manyLines(3, 6)},
        {"a line at the last column", {showText(std::string(79, 'a')), showLine(""), showText(std::string(80, 'b')), showLine("c")}},
        {"a sequence cut between two texts",
         manyLines(40, 6) + std::vector<Step>{showText(cut.substr(0, 14)), showText(cut.substr(14)), showLine("after"),
                                              showText("\x1b"), showText("[1;3"), showText("5mmagenta"), showLine("")} +
             manyLines(40, 6)},
        {"cursor moves among the lines",
         manyLines(50, 6) + std::vector<Step>{showLine("\x1b[5;10Hplaced"), showLine("\x1b[2Aup\x1b[3Cright")} + manyLines(50, 6)},
        {"save and restore", manyLines(30, 6) + std::vector<Step>{showLine("\x1b[s\x1b[1;1Htop\x1b[u back")} + manyLines(30, 6)},
        {"erase the screen", manyLines(30, 6) + std::vector<Step>{showLine("\x1b[2Jcleared"), showLine("\x1b[1J")} + manyLines(30, 6)},
        {"bell, backspace and tab",
         manyLines(30, 6) + std::vector<Step>{showLine("ring\a"), showText("\a"), showLine("ab\bc\td"), showLine("\x01\x02 drawn")} +
             manyLines(30, 6)},
        {"text onto the status rows",
         manyLines(30, 6) + std::vector<Step>{[] { gotoXY(1, 24); }, showText("on the status row"), showLine("x")} +
             manyLines(30, 6)},
        {"status redraws between the lines",
         manyLines(30, 6) + std::vector<Step>{[] { callStatusRedraw(1); }} + manyLines(40, 6) +
             std::vector<Step>{[] { callStatusRedraw(0); }, lookNow()} + manyLines(3, 6)},
        {"the window changed among the lines",
         manyLines(40, 6) + std::vector<Step>{[] { setWindow(1, 1, 80, 10); }} + manyLines(40, 6) +
             std::vector<Step>{[] { setWindow(1, 1, 80, 25); }} + manyLines(40, 6)},
        {"the window's colour changed among the lines",
         manyLines(40, 6) + std::vector<Step>{[] { setTextAttr(0x1E); }} + manyLines(40, 6)},
        {"the sysop's display turned off and on",
         manyLines(40, 6) +
             std::vector<Step>{[] { setText(g.host.pcbSys, pcbsys::displayFlag, " 0"); }, showLine("unseen")} +
             std::vector<Step>{[] { setText(g.host.pcbSys, pcbsys::displayFlag, "-1"); }} + manyLines(40, 6)},
        {"host echo", std::vector<Step>{[] { g.io.hostEcho = true; }} + manyLines(40, 6)},
        {"host echo turned on after held lines",
         manyLines(40, 6) + std::vector<Step>{showLine("short"), showText("x"), [] { g.io.hostEcho = true; }, lookNow()} +
             manyLines(3, 6)},
        {"the window and standard output written to directly after held lines",
         manyLines(40, 6) + std::vector<Step>{[] { consoleWrite("(a prompt) "); }, lookNow()} + manyLines(40, 6) +
             std::vector<Step>{[] { consoleWriteLine("a line"); }, lookNow()} + manyLines(40, 6) +
             std::vector<Step>{[] { dosOutputWrite("\b \b"); }, lookNow(), [] { clearToEndOfLine(); }} +
             manyLines(3, 6)},
        {"a sequence of another kind", manyLines(30, 6) + std::vector<Step>{showLine("\x1b[?25lhidden\x1b(B")} + manyLines(30, 6)},
        {"parameters past the slots and long numbers",
         manyLines(30, 6) + std::vector<Step>{showLine("\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;34;45mx\x1b[00031m y")} +
             manyLines(30, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLooks(c.script);
    }
}

// A line of exactly `bytes` bytes (at least 12), its colour and erase included.
std::string lineOfBytes(int n, std::size_t bytes) {
    std::string l = "\x1b[1;3" + std::to_string(n % 8) + "m";
    l += "\x1b[K";
    l += std::string(bytes - l.size() - 1, static_cast<char>('a' + n % 26));
    return l + "|";
}

std::vector<Step> linesOfBytes(int count, std::size_t bytes) {
    std::vector<Step> s;
    for (int n = 0; n < count; ++n) s.push_back(showLine(lineOfBytes(n, bytes)));
    return s;
}

// Lines whose colour is cut by the line end, so that the line end and the text
// after it are inside a sequence, where no fold may cut.
std::vector<Step> coloursCutByLineEnds(int count) {
    std::vector<Step> s;
    for (int n = 0; n < count; ++n) {
        s.push_back(showLine("line " + std::to_string(n) + " \x1b[1;4"));
        s.push_back(showText(std::to_string(n % 8) + "m on its colour "));
    }
    return s;
}

// The held text is folded when it grows past its bounds, in bytes or in parts; a
// look at each line around the first fold and the second, for lines short, long,
// wider than a row (pre-scrolled), and coloured across their ends.
TEST_F(LocalOutputTest, LooksAroundAFoldMatchLinesDrawnAtOnce) {
    struct Case {
        const char* name;
        std::vector<Step> lines;
        int stepsPerLine;
        int from, to;  // the lines the look comes after
    };
    const Case cases[] = {
        {"lines of 100 bytes", linesOfBytes(200, 100), 1, 78, 88},
        {"lines of 100 bytes, the second fold", linesOfBytes(200, 100), 1, 160, 168},
        {"short lines, the parts' bound", linesOfBytes(300, 12), 1, 250, 262},
        {"lines wider than a row", linesOfBytes(80, 250), 1, 28, 38},
        {"lines wider than two rows", linesOfBytes(80, 200) + linesOfBytes(40, 170), 1, 36, 46},
        {"colours cut by the line ends", coloursCutByLineEnds(300), 2, 164, 178},
    };
    for (const Case& c : cases)
        for (int at = c.from; at <= c.to; ++at) {
            SCOPED_TRACE(std::string(c.name) + ", a look after line " + std::to_string(at));
            std::vector<Step> script = c.lines;
            script.insert(script.begin() + at * c.stepsPerLine, lookNow());
            expectSameLooks(script);
        }
}

TEST_F(LocalOutputTest, LinesThatScrollAwayAreNotDrawnUntilTheScreenIsLookedAt) {
    const std::uint64_t before = platform::machineScreen.generation();
    for (int n = 0; n < 200; ++n) displayLine(colouredLine(n, 6));
    EXPECT_EQ(platform::machineScreen.generation(), before);
    EXPECT_NE(platform::heldTextDrawer, nullptr);
    // The first look draws what is left in the window.
    EXPECT_EQ(rowTrimmed(21), "\xba word199 word199 word199 word199 word199 word199");
    EXPECT_EQ(platform::heldTextDrawer, nullptr);
    EXPECT_NE(platform::machineScreen.generation(), before);
}

TEST_F(LocalOutputTest, TheWindowShowsTheLastLinesUnderTheKeptStatusRows) {
    for (int n = 1; n <= 100; ++n) displayLine("line " + std::to_string(n));
    EXPECT_EQ(rowTrimmed(0), "line 79");
    EXPECT_EQ(rowTrimmed(20), "line 99");
    EXPECT_EQ(rowTrimmed(21), "line 100");
    EXPECT_EQ(rowTrimmed(22), "");
    EXPECT_EQ(row(23), std::string(80, '1'));
    EXPECT_EQ(row(24), std::string(80, '0'));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 23);
    EXPECT_EQ(redraws, 1);  // only the fixture's own
}

// Screens more than the held text keeps: the lines that left the window are folded
// away, their colour changes kept.
TEST_F(LocalOutputTest, TheColourOfLinesNeverDrawnCarriesOn) {
    const std::string filler(60, '-');
    displayLine("\x1b[1;36mcyan from here");
    for (int n = 0; n < 600; ++n) displayLine(filler + std::to_string(n));
    displayLine("\x1b[44mon blue");
    for (int n = 0; n < 600; ++n) displayLine(filler + std::to_string(n));
    displayText("last");
    EXPECT_EQ(rowTrimmed(22), "last");
    EXPECT_EQ(attrAt(22, 0), 0x1B);  // bright cyan on blue
    EXPECT_EQ(attrAt(21, 0), 0x1B);
}

TEST_F(LocalOutputTest, PlainTextIsCharactersColoursAndErasesInLine) {
    struct Case {
        const char* text;
        bool plain;
        int width, open;
    };
    const Case cases[] = {
        {"hello", true, 5, 0},
        {"\x1b[1;33mab\x1b[0mc\x1b[K", true, 3, 0},
        {"\x1b[mx\x1b[0Ky", true, 2, 0},
        {"\xba\xcd\x01", true, 3, 0},  // a control code other than the six is drawn
        {"ab\x1b[1;3", true, 2, 5},
        {"ab\x1b", true, 2, 1},
        {"\x1b[", true, 0, 2},
        {"a\x1b[2J", false, 0, 0},
        {"a\x1b[5;5H", false, 0, 0},
        {"\x1b[s", false, 0, 0},
        {"\x1b[?25l", false, 0, 0},
        {"\x1b(B", false, 0, 0},
        {"bell\a", false, 0, 0},
        {"a\bb", false, 0, 0},
        {"a\tb", false, 0, 0},
        {"a\r\n", false, 0, 0},
        {"twenty characters...\x1b[1;33;44;5;7mand then some more text", true, 43, 0},
        // The ends of the byte ranges looked for, and just outside them.
        {"\x1b[0m0\x1b[39;49m9", true, 2, 0},
        {"\x1b[1/m", false, 0, 0},
        {"\x1b[1:m", false, 0, 0},
        {"\x06\x0b\x0c\x0e", true, 4, 0},
        {"a\rb", false, 0, 0},
        // In the part block after the first 64 bytes.
        {"sixty-four characters of text before what is looked for, and more\x1b[39m9", true, 66, 0},
        {"sixty-four characters of text before what is looked for, and more\x0b\x0e", true, 67, 0},
        {"sixty-four characters of text before what is looked for, and more\n", false, 0, 0},
        {"sixty-four characters of text before what is looked for, and more\x1b[9:m", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::AnsiDriver::PlainText p;
        ASSERT_EQ(platform::AnsiDriver::plain(c.text, p), c.plain);
        if (!c.plain) continue;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.open, c.open);
    }
}

// Byte by byte, as the driver reads a sequence of the kind plain text allows.
bool plainByBytes(std::string_view text, int& width, int& open) {
    width = 0;
    open = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D) return false;
        if (b != 0x1B) {
            ++width;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] != '[') return false;
        if (j < text.size()) ++j;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
        if (j == text.size()) {
            open = static_cast<int>(text.size() - i);
            return true;
        }
        if (text[j] != 'm' && text[j] != 'K') return false;
        i = j + 1;
    }
    return true;
}

TEST_F(LocalOutputTest, PlainTextIsFoundAsByteByByte) {
    // Texts of every length around the 64-byte blocks, of the bytes that matter.
    const std::string alphabet = "\x1b\x1b[[1;;mmKKxx\xba\x01\a\tH2";
    std::uint32_t seed = 2027;
    int plainOnes = 0, openOnes = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = (seed >> 16) % 200;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Mostly text and whole sequences, so that long plain texts come up.
            const std::uint32_t pick = (seed >> 16) % 40;
            if (pick < 4) t += "\x1b[1;33m";
            else if (pick < 24) t += 'a';
            else t += alphabet[pick % alphabet.size()];
        }
        int width = 0, open = 0;
        const bool expected = plainByBytes(t, width, open);
        platform::AnsiDriver::PlainText p;
        ASSERT_EQ(platform::AnsiDriver::plain(t, p), expected) << testing::PrintToString(t);
        if (!expected) continue;
        ++plainOnes;
        if (open) ++openOnes;
        ASSERT_EQ(p.width, width) << testing::PrintToString(t);
        ASSERT_EQ(p.open, open) << testing::PrintToString(t);
    }
    EXPECT_GT(plainOnes, 1000);
    EXPECT_GT(openOnes, 30);
}

}  // namespace
