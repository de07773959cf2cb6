#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/text_file.h"
#include "io/input.h"
#include "io/output.h"
#include "io_fixture.h"
#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "temp_dir.h"

namespace {

constexpr std::uint8_t CTRL_K = 11;
constexpr std::uint8_t SCAN_F1 = 0x3B;

class OutputTest : public IoTest {};

// --- colours ------------------------------------------------------------------

TEST_F(OutputTest, ColourIsSentOnlyWhenItChanges) {
    g.host.graphicsMode = true;
    EXPECT_EQ(colorRed(), "\x1b[1;31m");
    EXPECT_EQ(colorRed(), "");
    EXPECT_EQ(colorGreen(), "\x1b[1;32m");
    EXPECT_EQ(colorRed(), "\x1b[1;31m");
    EXPECT_EQ(colorNormal(), "\x1b[0;37m");
    EXPECT_EQ(colorGray(), "");  // the same entry as colorNormal
}

TEST_F(OutputTest, EveryColourFunctionUsesItsOwnEntry) {
    g.host.graphicsMode = true;
    struct Case {
        PString<255> (*fn)();
        const char* sequence;
    };
    const Case cases[] = {
        {colorRed, "\x1b[1;31m"},     {colorGreen, "\x1b[1;32m"}, {colorYellow, "\x1b[1;33m"},
        {colorMagenta, "\x1b[1;35m"}, {colorCyan, "\x1b[1;36m"},  {colorWhite, "\x1b[1;37m"},
        {colorGray, "\x1b[0;37m"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(), c.sequence);
}

TEST_F(OutputTest, OutsideGraphicsEveryColourIsEmptyAndTheMemoryIsCleared) {
    g.host.graphicsMode = true;
    ASSERT_EQ(colorRed(), "\x1b[1;31m");
    g.host.graphicsMode = false;
    EXPECT_EQ(colorGreen(), "");
    EXPECT_EQ(colorRed(), "");
    EXPECT_EQ(g.io.lastColorSent, "");
    g.host.graphicsMode = true;
    EXPECT_EQ(colorRed(), "\x1b[1;31m");  // sent again after the switch back
}

TEST_F(OutputTest, TheFirstColourIsAlwaysSent) {
    g.host.graphicsMode = true;
    EXPECT_EQ(g.io.lastColorSent, "none");
    EXPECT_EQ(colorSequence("none"), "\x1b[nonem");
}

TEST_F(OutputTest, LongEntriesAreSentAtEveryCall) {
    g.host.graphicsMode = true;
    // The memory holds 10 characters: "\x1b[" + entry + "m" fits for entries up to 7.
    struct Case {
        const char* entry;
        bool resent;
    };
    const Case cases[] = {{"1;31;40", false}, {"1;31;40;", true}, {"1;31;40;5", true}, {"0;1;31;40;", true}};
    for (const Case& c : cases) {
        g.io.colorTable[0] = c.entry;
        g.io.lastColorSent = "none";
        const std::string full = std::string("\x1b[") + c.entry + "m";
        EXPECT_EQ(colorRed(), full) << c.entry;
        EXPECT_EQ(colorRed(), c.resent ? full : "") << c.entry;
    }
}

TEST_F(OutputTest, DisplayGreenAndYellowPutTheColourInFront) {
    remoteCaller();
    g.host.graphicsMode = true;
    displayGreen("go");
    displayYellow("wait");
    displayYellow("more");
    EXPECT_EQ(sent(), "\x1b[1;32mgo\x1b[1;33mwaitmore");
}

TEST_F(OutputTest, DefaultColourComesFromTheBoard) {
    remoteCaller();
    g.host.graphicsMode = true;
    g.host.defaultColor = "0;36";
    displayDefaultColor();
    displayDefaultColor();
    EXPECT_EQ(sent(), "\x1b[0;36m");
}

// --- displayText: the keyboard poll --------------------------------------------

TEST_F(OutputTest, EmptyTextPollsNothingAndSendsNothing) {
    remoteCaller();
    platform::keyboard().push('x');
    displayText("");
    EXPECT_EQ(platform::keyboard().size(), 1u);
    EXPECT_TRUE(g.io.typeAhead.empty());
    EXPECT_EQ(sent(), "");
}

TEST_F(OutputTest, OneLocalKeyPerTextGoesToTypeAhead) {
    platform::keyboard().pushText("ab");
    displayText("x");
    EXPECT_EQ(g.io.typeAhead, "a");
    displayText("y");
    EXPECT_EQ(g.io.typeAhead, "ab");
}

TEST_F(OutputTest, LocalKeyDuringOutputComesBeforeTheCallersKey) {
    remoteCaller();
    platform::keyboard().push('L');
    displayText("text");
    callerTypes("R");
    EXPECT_EQ(getKey(), 'L');
    EXPECT_EQ(getKey(), 'R');
}

TEST_F(OutputTest, FullTypeAheadDropsTheKey) {
    const std::string full(128, 'k');
    g.io.typeAhead = full;
    platform::keyboard().push('z');
    displayText("x");
    EXPECT_EQ(g.io.typeAhead, full);
    EXPECT_FALSE(platform::keyboard().available());
}

TEST_F(OutputTest, LocalCarrierLostKeyIsIgnored) {
    platform::keyboard().push(CARRIER_LOST_KEY);
    displayText("x");
    EXPECT_TRUE(g.io.typeAhead.empty());
    EXPECT_FALSE(platform::keyboard().available());
}

int sysopKeyCalls = 0;
std::uint8_t sysopScanCode = 0;

TEST_F(OutputTest, ExtendedKeyGoesToTheSysopKeys) {
    sysopKeyCalls = 0;
    hooks.sysopKey = [] {
        ++sysopKeyCalls;
        sysopScanCode = readKey();
    };
    platform::keyboard().push(0, SCAN_F1);
    displayText("x");
    EXPECT_EQ(sysopKeyCalls, 1);
    EXPECT_EQ(sysopScanCode, SCAN_F1);
    EXPECT_TRUE(g.io.typeAhead.empty());
}

TEST_F(OutputTest, ExtendedKeyWithoutSysopKeysIsDroppedWhole) {
    platform::keyboard().push(0, SCAN_F1);
    displayText("x");
    EXPECT_FALSE(keyPressed());
    EXPECT_TRUE(g.io.typeAhead.empty());
}

TEST_F(OutputTest, LocalCtrlKAbortsTheOutput) {
    remoteCaller();
    for (char c : std::string("pending")) ringPut(g.io.txRing, static_cast<std::uint8_t>(c));
    g.io.lineCounter = 5;
    g.io.typeAhead = "abc";
    platform::keyboard().push(CTRL_K);
    displayText("x");
    EXPECT_EQ(g.io.txRing.count, 0);
    EXPECT_EQ(g.io.txRing.nextIn, 1);
    EXPECT_EQ(g.io.txRing.nextOut, 1);
    EXPECT_EQ(g.io.lineCounter, 2000);
    EXPECT_EQ(g.io.typeAhead, "\r");
    EXPECT_EQ(getKey(), '\r');
}

// --- displayText: where the text goes ------------------------------------------

TEST_F(OutputTest, RemoteTextGoesToTheCallerAndTheLocalScreen) {
    remoteCaller();
    gotoXY(1, 1);
    displayText("Hello");
    EXPECT_EQ(sent(), "Hello");
    EXPECT_EQ(rowTrimmed(0), "Hello");
}

TEST_F(OutputTest, LocalCallerGetsNothingOnTheWire) {
    attachTestWire();
    gotoXY(1, 1);
    displayText("Hello");
    newLine();
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(rowTrimmed(0), "Hello");
}

TEST_F(OutputTest, DisplayFlagOffKeepsTheLocalScreenBlank) {
    remoteCaller();
    setText(g.host.pcbSys, pcbsys::displayFlag, " 0");
    gotoXY(1, 1);
    displayText("Hello");
    newLine();
    EXPECT_EQ(sent(), "Hello\r\n");
    EXPECT_EQ(rowTrimmed(0), "");
    EXPECT_EQ(whereY(), 1);
}

TEST_F(OutputTest, HostEchoLeavesTheLocalScreenToTheHost) {
    remoteCaller();
    g.io.hostEcho = true;
    gotoXY(1, 5);
    displayText("Hello");
    EXPECT_EQ(sent(), "Hello");
    EXPECT_EQ(rowTrimmed(4), "");
}

TEST_F(OutputTest, EscapeSequencesReachTheLocalAnsiDriver) {
    gotoXY(1, 1);
    displayText("\x1b[1;31mRed");
    EXPECT_EQ(rowTrimmed(0), "Red");
    EXPECT_EQ(attrAt(0, 0) & 0x0F, 0x0C);  // bright red
}

TEST_F(OutputTest, BellTextIsShownLocallyOnlyWithTheCallerAlarm) {
    remoteCaller();
    gotoXY(5, 3);
    displayText("\a");
    displayText("\a\x18\b \b");
    EXPECT_EQ(sent(), "\a\a\x18\b \b");
    EXPECT_EQ(platform::screen().bellCount(), 0);
    EXPECT_EQ(whereX(), 5);
    EXPECT_EQ(rowTrimmed(2), "");

    setText(g.host.pcbSys, pcbsys::callerAlarmFlag, "-1");
    displayText("\a\x18\b \b");
    EXPECT_EQ(platform::screen().bellCount(), 1);
    EXPECT_EQ(whereX(), 5);  // the whole answer: CAN drawn, then wiped again
    EXPECT_EQ(rowTrimmed(2), "");
}

TEST_F(OutputTest, BellInsideATextIsShown) {
    displayText("x\a");
    EXPECT_EQ(platform::screen().bellCount(), 1);
}

TEST_F(OutputTest, CaptureCopiesTheCallersOutput) {
    TempDir dir;
    const std::string name = dir.file("DEBUG.OUT");
    assignFile(g.sysop.captureFile, name);
    platform::rewrite(g.sysop.captureFile);
    displayText("not yet");
    g.sysop.captureEnabled = true;
    displayText("Hello");
    newLine();
    g.sysop.captureEnabled = false;
    displayText("no more");
    platform::close(g.sysop.captureFile);
    EXPECT_EQ(dir.read("DEBUG.OUT"), "Hello\r\n");
}

// --- pre-scroll ----------------------------------------------------------------

TEST_F(OutputTest, PreScrollKeepsWrappingTextAboveTheStatusRows) {
    setWindow(1, 1, 80, 23);
    g.sysop.statusLineShown = true;
    setText(g.host.pcbSys, pcbsys::displayFlag, " 0");  // only the pre-scroll shows
    struct Case {
        int column;
        std::size_t length;
        bool hostEcho;
        int lines;
    };
    const Case cases[] = {
        {70, 8, false, 0},  {70, 9, false, 1},   {70, 10, false, 1}, {70, 88, false, 1},
        {70, 89, false, 2}, {70, 100, false, 2}, {1, 5, true, 1},    {1, 80, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", length " << c.length);
        markRows();
        g.io.hostEcho = c.hostEcho;
        gotoXY(static_cast<std::uint8_t>(c.column), 23);
        displayText(std::string(c.length, '*'));
        EXPECT_EQ(row(0), markedRow(c.lines));
        EXPECT_EQ(row(23), markedRow(23));
        EXPECT_EQ(row(24), markedRow(24));
        EXPECT_EQ(whereX(), c.column);
        EXPECT_EQ(whereY(), 23 - c.lines);
    }
}

TEST_F(OutputTest, LongTextOnTheLastRowWrapsWithinTheWindow) {
    setWindow(1, 1, 80, 23);
    g.sysop.statusLineShown = true;
    markRows();
    gotoXY(70, 23);
    displayText(std::string(100, '*'));
    EXPECT_EQ(row(0), markedRow(2));
    EXPECT_EQ(row(20), markedRow(22).substr(0, 69) + std::string(11, '*'));
    EXPECT_EQ(row(21), std::string(80, '*'));
    EXPECT_EQ(row(22).substr(0, 9), std::string(9, '*'));
    EXPECT_EQ(row(23), markedRow(23));
    EXPECT_EQ(row(24), markedRow(24));
}

// --- newLine -------------------------------------------------------------------

TEST_F(OutputTest, NewLineBelowTheWindowGoesBackToRow23First) {
    setWindow(1, 1, 80, 23);
    g.sysop.statusLineShown = true;
    for (int startRow : {24, 25}) {
        SCOPED_TRACE(startRow);
        markRows();
        gotoXY(40, static_cast<std::uint8_t>(startRow));
        newLine();
        EXPECT_EQ(row(0), markedRow(1));  // rows 1 to 23 scrolled once
        EXPECT_EQ(rowTrimmed(22), "");
        EXPECT_EQ(row(23), markedRow(23));
        EXPECT_EQ(row(24), markedRow(24));
        EXPECT_EQ(whereX(), 1);
        EXPECT_EQ(whereY(), 23);
    }
}

TEST_F(OutputTest, NewLineWithoutStatusLineUsesTheWholeScreen) {
    markRows();
    gotoXY(40, 24);
    newLine();
    EXPECT_EQ(row(0), markedRow(0));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 25);
}

TEST_F(OutputTest, NewLineCountsLines) {
    g.io.lineCounter = 7;
    newLine();
    newLine();
    EXPECT_EQ(g.io.lineCounter, 9);
}

TEST_F(OutputTest, LineEndPaddingSendsThreeNuls) {
    using namespace std::string_literals;
    struct Case {
        bool local;
        char padding;
        std::string bytes;
    };
    const Case cases[] = {
        {false, 'Y', "\r\n\0\0\0"s},
        {false, 'N', "\r\n"s},
        {true, 'Y', "\0\0\0"s},  // sent although the caller is local
        {true, ' ', ""s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "local " << c.local << ", padding '" << c.padding << "'");
        g.host.localCaller = c.local;
        attachTestWire();
        setByte(g.host.user, users::lineEndPadding, static_cast<std::uint8_t>(c.padding));
        newLine();
        EXPECT_EQ(sent(), c.bytes);
    }
}

int carrierWatches = 0;

TEST_F(OutputTest, EveryLineEndWatchesTheCarrier) {
    carrierWatches = 0;
    hooks.carrierWatch = [] { ++carrierWatches; };
    displayText("no line end");
    displayLine("one");
    newLine();
    EXPECT_EQ(carrierWatches, 2);
}

// --- loadColorFile -------------------------------------------------------------

TEST_F(OutputTest, ColourFileReplacesTheTable) {
    TempDir dir;
    dir.write("VELCOLOR", "My colours\r\n0;31;44;5;7;1\r\n0;32\r\n0;33\r\n0;34\r\n0;35\r\n0;36\r\n0;37\r\n1;30\r\n");
    loadColorFile(dir.file("VELCOLOR"));
    const std::vector<std::string> expected = {"0;31;44;5;", "0;32", "0;33", "0;34", "0;35", "0;36", "0;37", "1;30"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g.io.colorTable[i], expected[i]) << i;
}

TEST_F(OutputTest, ShortColourFileEmptiesTheRest) {
    TempDir dir;
    dir.write("VELCOLOR", "comment\r\n0;41\r\n0;42\r\n");
    loadColorFile(dir.file("VELCOLOR"));
    EXPECT_EQ(g.io.colorTable[0], "0;41");
    EXPECT_EQ(g.io.colorTable[1], "0;42");
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(g.io.colorTable[i], "") << i;
    g.host.graphicsMode = true;
    EXPECT_EQ(colorYellow(), "\x1b[m");
}

TEST_F(OutputTest, MissingColourFileKeepsTheTable) {
    TempDir dir;
    loadColorFile(dir.file("VELCOLOR"));
    EXPECT_EQ(g.io.colorTable[0], "1;31");
    EXPECT_EQ(g.io.colorTable[7], "0;37");
}

}  // namespace
