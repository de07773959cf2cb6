/*
 * Checks the console's key reading, cursor calls and window output against the emulated keyboard
 * and screen, cell by cell. consoleWrite() draws in the current text attribute, moves the cursor
 * and scrolls at g.io.windowBottom, while dosOutputWrite(), used after initConsole(), goes through
 * the ANSI driver. Console coordinates count from 1 with the column first; row(), attrAt() and
 * screen() count from 0. Scrolling tests first fill the screen with markRows(), so that a moved
 * row can be told from one that stayed.
 */
#include "local/console.h"
#include "platform/dos/standard_output.h"

#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"
#include "state/session_state.h"

using platform::screen;

namespace {

constexpr std::uint8_t F1_SCAN = 0x3B;
constexpr std::uint8_t A_SCAN = 0x1E;

// The machine is shared by the whole process, so it is renewed before a test and again after it,
// for whatever runs next.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { freshMachine(); }
    void TearDown() override { freshMachine(); }
};

std::string blankRow() { return std::string(platform::SCREEN_COLUMNS, ' '); }

std::string pad(std::string text) {
    // resize() also cuts: text longer than a row loses its end.
    text.resize(platform::SCREEN_COLUMNS, ' ');
    return text;
}

TEST_F(ConsoleTest, ExtendedKeyReadsAsZeroThenItsScanCode) {
    platform::keyboard().push(0, F1_SCAN);
    EXPECT_TRUE(keyPressed());
    // The zero is handed out first and the scan code is parked in pendingScanCode. While it waits
    // there keyPressed() answers true, and the second readKey() returns it and clears the field,
    // so a caller that gets a zero has to read once more.
    EXPECT_EQ(readKey(), 0);
    EXPECT_TRUE(keyPressed());
    EXPECT_EQ(g.io.pendingScanCode, F1_SCAN);
    EXPECT_EQ(readKey(), F1_SCAN);
    EXPECT_FALSE(keyPressed());
    EXPECT_EQ(g.io.pendingScanCode, 0);
}

TEST_F(ConsoleTest, OrdinaryKeyReadsAsItsCharacterAlone) {
    EXPECT_FALSE(keyPressed());
    // An ordinary key brings a scan code too. It is dropped rather than parked, or the next read
    // would give 0x1E instead of the b.
    platform::keyboard().push('a', A_SCAN);
    platform::keyboard().push('b', 0);
    EXPECT_TRUE(keyPressed());
    EXPECT_TRUE(keyPressed());  // testing does not take the key
    EXPECT_EQ(readKey(), 'a');
    EXPECT_EQ(g.io.pendingScanCode, 0);
    EXPECT_EQ(readKey(), 'b');
    EXPECT_FALSE(keyPressed());
}

TEST_F(ConsoleTest, CursorIsOneBased) {
    gotoXY(80, 25);
    EXPECT_EQ(screen().cursorRow(), 24);
    EXPECT_EQ(screen().cursorCol(), 79);
    EXPECT_EQ(whereX(), 80);
    EXPECT_EQ(whereY(), 25);
    gotoXY(1, 1);
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 1);
    gotoXY(12, 7);
    consoleWrite("X");
    EXPECT_EQ(row(6), pad(std::string(11, ' ') + "X"));
    EXPECT_EQ(whereX(), 13);
}

TEST_F(ConsoleTest, LineFeedOnTheWindowBottomScrollsOnlyTheWindow) {
    struct Case {
        std::uint8_t windowBottom;
        // In the case {23, 24} the cursor stands below the window: rows 1 to 23 scroll all the
        // same and the cursor stays on 24.
        std::uint8_t cursorRow;
    } cases[] = {{23, 23}, {25, 25}, {23, 24}, {20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bottom " << int(c.windowBottom) << " row " << int(c.cursorRow));
        freshMachine();
        markRows();
        setWindow(1, 1, 80, c.windowBottom);
        setTextAttr(0x1E);
        gotoXY(5, c.cursorRow);
        consoleWrite("\n");
        const int bottom = c.windowBottom - 1;  // 0-based
        for (int r = 0; r < bottom; ++r) EXPECT_EQ(row(r), markedRow(r + 1)) << "row " << r;
        EXPECT_EQ(row(bottom), blankRow());
        EXPECT_EQ(attrAt(bottom, 0), 0x1E);
        EXPECT_EQ(attrAt(bottom, 79), 0x1E);
        for (int r = bottom + 1; r < platform::SCREEN_ROWS; ++r) EXPECT_EQ(row(r), markedRow(r)) << "row " << r;
        EXPECT_EQ(whereY(), c.cursorRow);  // the row stays
        EXPECT_EQ(whereX(), 5);            // and so does the column
    }
}

TEST_F(ConsoleTest, LineFeedAboveTheWindowBottomMovesDown) {
    markRows();
    gotoXY(7, 10);
    consoleWrite("\n\n");
    EXPECT_EQ(whereY(), 12);
    EXPECT_EQ(whereX(), 7);
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) EXPECT_EQ(row(r), markedRow(r)) << "row " << r;
}

TEST_F(ConsoleTest, CarriageReturnAndLineEnd) {
    // A carriage return moves without erasing, so the X replaces the a alone, and " tail" then
    // overwrites from column 2.
    consoleWrite("abc\rX");
    EXPECT_EQ(rowTrimmed(0), "Xbc");
    consoleWriteLine(" tail");
    EXPECT_EQ(rowTrimmed(0), "X tail");
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 2);
    consoleWriteLine();
    EXPECT_EQ(whereY(), 3);
}

TEST_F(ConsoleTest, EightiethCharacterWrapsToTheNextRow) {
    gotoXY(79, 10);
    consoleWrite("ab");
    EXPECT_EQ(row(9).substr(78), "ab");
    // The wrap comes with the 80th character itself, not with the one after it.
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 11);
    consoleWrite("c");
    EXPECT_EQ(row(10), pad("c"));
}

TEST_F(ConsoleTest, WrapOnTheWindowBottomScrollsTheWindow) {
    markRows();
    setWindow(1, 1, 80, 23);
    gotoXY(80, 23);
    consoleWrite("Z");
    EXPECT_EQ(row(0), markedRow(1));
    // The Z was drawn on row 22 counted from 0, whose marker is W, and the scroll then carried
    // that row up to 21.
    EXPECT_EQ(row(21), std::string(79, 'W') + "Z");
    EXPECT_EQ(row(22), blankRow());
    EXPECT_EQ(row(23), markedRow(23));
    EXPECT_EQ(row(24), markedRow(24));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 23);
}

TEST_F(ConsoleTest, LongWriteAcrossSeveralBufferLoads) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('0' + i % 10);
    consoleWrite(text);
    EXPECT_EQ(row(0), text.substr(0, 80));
    EXPECT_EQ(row(1), text.substr(80, 80));
    EXPECT_EQ(row(2), pad(text.substr(160)));
    // 200 characters are 80 + 80 + 40, so the next free column is 41 on the third row.
    EXPECT_EQ(whereX(), 41);
    EXPECT_EQ(whereY(), 3);
}

TEST_F(ConsoleTest, BackspaceEscapeAndTabAreDrawnAsCharacters) {
    const std::string raw = "a\b\x1b[2J\t";
    consoleWrite(raw);
    EXPECT_EQ(row(0), pad(raw));
    EXPECT_EQ(whereX(), raw.size() + 1);
    EXPECT_EQ(whereY(), 1);
}

TEST_F(ConsoleTest, CharactersAreDrawnInTheTextAttribute) {
    textReverse();
    consoleWrite("R");
    textReverseBlink();
    consoleWrite("B");
    textBright();
    consoleWrite("W");
    setTextAttr(0x1E);
    consoleWrite("Y");
    // Each cell keeps the attribute in force when it was drawn. 0xF0 is 0x70 with the blink bit
    // added.
    EXPECT_EQ(attrAt(0, 0), 0x70);
    EXPECT_EQ(attrAt(0, 1), 0xF0);
    EXPECT_EQ(attrAt(0, 2), 0x0F);
    EXPECT_EQ(attrAt(0, 3), 0x1E);
}

TEST_F(ConsoleTest, BellSoundsThroughStandardOutputAndLeavesTheCursor) {
    markRows();
    gotoXY(10, 5);
    consoleWrite("\a");
    EXPECT_EQ(screen().bellCount(), 1);
    EXPECT_EQ(whereX(), 10);
    EXPECT_EQ(whereY(), 5);
    EXPECT_EQ(row(4), markedRow(4));
}

TEST_F(ConsoleTest, WindowCountsOnlyItsBottom) {
    markRows();
    // The left, top and right edges have no effect: the rows above 5 and the columns beyond 40
    // scroll with the rest.
    setWindow(1, 5, 40, 20);
    EXPECT_EQ(g.io.windowBottom, 20);
    gotoXY(3, 20);
    consoleWrite("\n");
    for (int r = 0; r < 19; ++r) EXPECT_EQ(row(r), markedRow(r + 1)) << "row " << r;
    EXPECT_EQ(row(19), blankRow());
    for (int r = 20; r < platform::SCREEN_ROWS; ++r) EXPECT_EQ(row(r), markedRow(r)) << "row " << r;
}

TEST_F(ConsoleTest, ClearScreenClearsEveryRowAndHomes) {
    markRows();
    setTextAttr(0x1E);
    gotoXY(40, 12);
    clearScreen();
    for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
        EXPECT_EQ(row(r), blankRow()) << "row " << r;
        EXPECT_EQ(attrAt(r, 0), 0x1E);
        EXPECT_EQ(attrAt(r, 79), 0x1E);
    }
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 1);
}

TEST_F(ConsoleTest, ClearToEndOfLineKeepsTheCursorAndOtherRows) {
    markRows();
    setTextAttr(0x70);
    gotoXY(30, 4);
    clearToEndOfLine();
    // Column 30 is cell 29, so 29 characters stay and 80 - 29 = 51 are blanked, in the current
    // attribute.
    EXPECT_EQ(row(3), std::string(29, 'D') + std::string(51, ' '));
    EXPECT_EQ(attrAt(3, 28), platform::ATTR_NORMAL);
    EXPECT_EQ(attrAt(3, 29), 0x70);
    EXPECT_EQ(attrAt(3, 79), 0x70);
    EXPECT_EQ(row(2), markedRow(2));
    EXPECT_EQ(row(4), markedRow(4));
    EXPECT_EQ(whereX(), 30);
    EXPECT_EQ(whereY(), 4);
}

TEST_F(ConsoleTest, StartUpBlanksTheLineStartThroughStandardOutput) {
    markRows();
    gotoXY(1, 3);
    initConsole();
    // One blank replaces the first character and the cursor ends in column 1, so the next write
    // covers it.
    EXPECT_EQ(row(2), " " + std::string(79, 'C'));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 3);
    EXPECT_EQ(platform::standardOutput().mode, platform::TextMode::Output);
    EXPECT_EQ(g.io.dosOutput.mode, platform::TextMode::Output);
    consoleWrite("ok");
    EXPECT_EQ(row(2).substr(0, 3), "okC");
}

TEST_F(ConsoleTest, DosOutputIsInterpretedByTheAnsiDriver) {
    initConsole();
    // The X lands in row 2, column 3. The backspace steps back onto it without erasing, and the
    // tab goes on from column 3 to column 9, where the Y is drawn.
    dosOutputWrite("\x1b[2;3H\x1b[1;33mX\b\tY");
    EXPECT_EQ(row(1), pad("  X     Y"));
    EXPECT_EQ(attrAt(1, 2), 0x0E);
    // The window device does not interpret the same bytes.
    gotoXY(1, 5);
    consoleWrite("\x1b[1;1H");
    EXPECT_EQ(row(4), pad("\x1b[1;1H"));
}

}  // namespace
