#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "files/text_file.h"
#include "io/call_time.h"
#include "io/input.h"
#include "io/output.h"
#include "io_fixture.h"
#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "platform/host/idle.h"
#include "platform/host/signals.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/port_io.h"
#include "temp_dir.h"
#include "util/heap_string.h"

namespace {

using namespace std::string_literals;

constexpr std::uint8_t SCAN_F1 = 0x3B;
constexpr std::string_view LINE_FULL = "\a\x18\b \b";
constexpr std::string_view CONTROL_KEY = "\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b      \b\b\b\b\b\b";

class InputTest : public IoTest {
protected:
    PString<255> typed(std::string_view keys, int maximum = 255) {
        callerTypes(keys);
        PString<255> text;
        inputText(text, maximum);
        return text;
    }
};

// What the status-line hook saw: the second of the wait and the time mode.
std::vector<int> redrawSeconds;
std::vector<char> redrawModes;
std::int64_t redrawStartMicros = 0;

void recordRedraw(int page) {
    EXPECT_EQ(page, 0);
    redrawSeconds.push_back(static_cast<int>((platform::clock().nowMicros() - redrawStartMicros) / 1'000'000));
    redrawModes.push_back(g.host.timeMode);
}

int sysopKeyCalls = 0;
void readScanCode() {
    ++sysopKeyCalls;
    readKey();
}

// --- getKey: where keys come from ----------------------------------------------

TEST_F(InputTest, TypeAheadComesFirstWithoutWaitingOrWatching) {
    remoteCaller();
    setCarrier(false);
    g.io.typeAhead = "ab";
    EXPECT_EQ(getKey(), 'a');
    EXPECT_EQ(getKey(), 'b');
    EXPECT_EQ(elapsed(), 0.0);
    EXPECT_FALSE(g.session.hangupRequested);
    EXPECT_EQ(g.io.xoffChar, 0x13);  // no wait began
}

TEST_F(InputTest, LocalKeyComesBeforeTheCallersKey) {
    remoteCaller();
    g.io.typeAhead = "a";
    platform::keyboard().push('x');
    callerTypes("y");
    EXPECT_EQ(getKey(), 'a');
    EXPECT_EQ(getKey(), 'x');
    EXPECT_FALSE(g.io.lastKeyRemote);
    EXPECT_EQ(getKey(), 'y');
    EXPECT_TRUE(g.io.lastKeyRemote);
}

TEST_F(InputTest, LocalFunctionKeyGivesNothingToActOn) {
    sysopKeyCalls = 0;
    hooks.sysopKey = readScanCode;
    platform::keyboard().push(0, SCAN_F1);
    EXPECT_EQ(getKey(), NOTHING_KEY);
    EXPECT_EQ(sysopKeyCalls, 1);
    EXPECT_FALSE(keyPressed());
}

TEST_F(InputTest, LocalFunctionKeyWithoutSysopKeysIsDroppedWhole) {
    platform::keyboard().push(0, SCAN_F1);
    EXPECT_EQ(getKey(), NOTHING_KEY);
    EXPECT_FALSE(keyPressed());
}

TEST_F(InputTest, LocalCarrierLostKeyGivesNothingToActOn) {
    platform::keyboard().push(CARRIER_LOST_KEY);
    EXPECT_EQ(getKey(), NOTHING_KEY);
    EXPECT_FALSE(g.session.hangupRequested);
}

TEST_F(InputTest, InputFileFeedsKeysUntilItsEnd) {
    TempDir dir;
    dir.write("KEYS.TXT", "AB\r\n");
    assignFile(g.sysop.inputFile, dir.file("KEYS.TXT"));
    platform::reset(g.sysop.inputFile);
    g.sysop.inputFromFile = true;
    platform::keyboard().push('x');
    std::string keys;
    for (int i = 0; i < 4; ++i) keys.push_back(static_cast<char>(getKey()));
    EXPECT_EQ(keys, "AB\r\n");
    EXPECT_FALSE(g.io.lastKeyRemote);
    EXPECT_TRUE(g.sysop.inputFromFile);
    EXPECT_EQ(getKey(), 'x');
    EXPECT_FALSE(g.sysop.inputFromFile);
}

TEST_F(InputTest, CallersCtrlSIsAKeyWhileWaiting) {
    remoteCaller();
    std::uint8_t xoffWhileWaiting = 0;
    at(0.5, [&] {
        xoffWhileWaiting = g.io.xoffChar;
        callerTypes("\x13");
    });
    EXPECT_EQ(getKey(), 0x13);
    EXPECT_EQ(xoffWhileWaiting, 0xFF);
    writeString("x");
    EXPECT_EQ(g.io.xoffChar, 0x13);
}

TEST_F(InputTest, HostEchoOfTheCallersKeyIsErasedLocally) {
    remoteCaller();
    g.io.hostEcho = true;
    gotoXY(10, 5);
    platform::screen().at(4, 8).ch = 'A';  // the host's echo, left of the cursor
    callerTypes("A");
    EXPECT_EQ(getKey(), 'A');
    EXPECT_EQ(rowTrimmed(4), "");
    EXPECT_EQ(whereX(), 9);

    platform::screen().at(4, 8).ch = 'Z';  // a backspace echo moved the cursor back onto it
    callerTypes("\b");
    EXPECT_EQ(getKey(), 8);
    EXPECT_EQ(rowTrimmed(4), "");
    EXPECT_EQ(whereX(), 10);

    callerTypes("\x01");
    EXPECT_EQ(getKey(), 1);
    EXPECT_EQ(whereX(), 10);
}

TEST_F(InputTest, CallersE3hUnderTheBiosDriverIsPassedOverWithoutWaiting) {
    remoteCaller();
    callerTypes(std::string(1000, '\xe3') + "k");
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(elapsed(), 0.0);  // no time slice given up for a byte that was there
    EXPECT_FALSE(g.session.hangupRequested);
}

// --- getKey: the reasons to end the call ---------------------------------------

TEST_F(InputTest, HangupAlreadyRequestedEndsAtOnce) {
    remoteCaller();
    callerTypes("k");
    g.session.hangupRequested = true;
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_FALSE(g.io.lastKeyRemote);
}

TEST_F(InputTest, NoTimeLeftEndsTheCall) {
    remoteCaller();
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 0);
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_NE(sent().find("Time Limit Exceeded!"), std::string::npos);
}

TEST_F(InputTest, CarrierLostEndsTheCallAfterTwoSeconds) {
    remoteCaller();
    setCarrier(false);
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_NEAR(elapsed(), 2.0, 0.1);
    EXPECT_NE(sent().find("\r\nCarrier Lost ...\r\n"), std::string::npos);
}

TEST_F(InputTest, ShortCarrierDropIsForgiven) {
    remoteCaller();
    setCarrier(false);
    at(1.0, [] { setCarrier(true); });
    at(3.0, [] { callerTypes("k"); });
    EXPECT_EQ(getKey(), 'k');
    EXPECT_FALSE(g.session.hangupRequested);
    EXPECT_EQ(sent().find("Carrier Lost"), std::string::npos);
}

// Only a drop that may pass is waited for: a modem's DCD. A line gone for good, or
// a SIGHUP, ends the call at once, with or without a modem behind it.
TEST_F(InputTest, OnlyADropThatMayPassIsWaitedFor) {
    struct Case {
        const char* name;
        bool modem;
        void (*lose)();
        double seconds;
    };
    const Case cases[] = {
        {"modem's carrier drops", true, [] { setCarrier(false); }, 2.0},
        {"socket closed", false, [] { line()->endLine(); }, 0.0},
        {"serial line failed", true, [] { line()->endLine(); }, 0.0},
        {"SIGHUP on a modem line", true, [] { ::raise(SIGHUP); }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.session.hangupRequested = false;
        platform::installEndSignals();
        remoteCaller();
        line()->setModem(c.modem);
        c.lose();
        const double before = elapsed();
        EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
        EXPECT_TRUE(g.session.hangupRequested);
        EXPECT_NEAR(elapsed() - before, c.seconds, 0.1);
        EXPECT_NE(sent().find("\r\nCarrier Lost ...\r\n"), std::string::npos);
        platform::removeEndSignals();
    }
}

TEST_F(InputTest, CheckCarrierStaysQuietWhenThereIsNothingToCheck) {
    struct Case {
        const char* name;
        void (*arrange)();
    };
    const Case cases[] = {
        {"local caller", [] { g.host.localCaller = true; }},
        {"carrier present", [] { setCarrier(true); }},
        {"hang-up already requested", [] { g.session.hangupRequested = true; }},
        {"logged off", [] { g.session.logoffState = -77; }},
        {"already running", [] { g.io.carrierCheckRunning = true; }},
        // No line came up yet: a start-up that fails then is its own mistake.
        {"port not opened yet", [] { g.io.portOpened = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remoteCaller();
        setCarrier(false);
        g.session.hangupRequested = false;
        g.session.logoffState = -99;
        g.io.carrierCheckRunning = false;
        c.arrange();
        const double before = elapsed();
        const bool hangupBefore = g.session.hangupRequested;
        checkCarrier();
        EXPECT_EQ(elapsed(), before);
        EXPECT_EQ(g.session.hangupRequested, hangupBefore);
        EXPECT_EQ(sent().find("Carrier Lost"), std::string::npos);
    }
}

TEST_F(InputTest, CarrierLossOutsideARemoteSessionIsNotLogged) {
    remoteCaller();
    g.session.sessionMode = 'K';
    setCarrier(false);
    checkCarrier();
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(g.io.carrierCheckRunning);
}

// --- getKey: the keyboard timeout ----------------------------------------------

class KeyboardTimeoutTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        redrawSeconds.clear();
        redrawModes.clear();
        redrawStartMicros = startMicros_;
        hooks.statusRedraw = recordRedraw;
        remoteCaller();
        setTimeMode('A');
        // The second of the wait at which each bell went to the caller.
        clock_->onAdvance([this](std::int64_t now) {
            const std::size_t bells = countOf(sent(), "\a");
            while (bellSeconds_.size() < bells)
                bellSeconds_.push_back(static_cast<int>((previousMicros_ - startMicros_) / 1'000'000));
            previousMicros_ = now;
        });
        previousMicros_ = startMicros_;
    }
    std::vector<int> bellSeconds_;
    std::int64_t previousMicros_ = 0;
};

TEST_F(KeyboardTimeoutTest, ThreeMinutesBeepThenCutOff) {
    g.host.pcbDat.keyboardTimeout = 3;
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_EQ(bellSeconds_, (std::vector<int>{62, 90, 118, 122, 150, 178}));
    EXPECT_EQ(redrawSeconds, (std::vector<int>{2, 30, 58, 62, 90, 118, 122, 150, 178}));
    EXPECT_GE(elapsed(), 180.0);
    EXPECT_LT(elapsed(), 181.0);
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_NE(sent().find("\r\nKeyboard Time Expired!\r\n"), std::string::npos);
}

TEST_F(KeyboardTimeoutTest, IdleTimeIsChargedInModeZeroUntilTheKeyComes) {
    g.host.pcbDat.keyboardTimeout = 3;
    at(100.0, [] { callerTypes("k"); });
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(redrawModes, (std::vector<char>{'A', 'A', '0', '0', '0'}));  // at 2, 30, 58, 62, 90
    EXPECT_EQ(g.host.timeMode, 'A');
}

TEST_F(KeyboardTimeoutTest, OneMinuteCutsOffBeforeTheFirstBeep) {
    g.host.pcbDat.keyboardTimeout = 1;
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_TRUE(bellSeconds_.empty());
    EXPECT_EQ(redrawSeconds, (std::vector<int>{2, 30, 58}));
    EXPECT_GE(elapsed(), 60.0);
    EXPECT_LT(elapsed(), 61.0);
}

TEST_F(KeyboardTimeoutTest, NoTimeoutNeverCutsOffBeepsOrRedraws) {
    g.host.pcbDat.keyboardTimeout = 0;
    char modeAtKey = 0;
    at(1000.0, [&] {
        modeAtKey = g.host.timeMode;
        callerTypes("k");
    });
    EXPECT_EQ(getKey(), 'k');
    EXPECT_FALSE(g.session.hangupRequested);
    EXPECT_TRUE(bellSeconds_.empty());
    EXPECT_TRUE(redrawSeconds.empty());
    EXPECT_EQ(modeAtKey, 'A');
}

// Minutes past what a signed word holds are still a timeout far away, not one that
// ran out before the call began.
TEST_F(KeyboardTimeoutTest, ALongTimeoutIsFarAway) {
    g.host.pcbDat.keyboardTimeout = 40000;
    at(1000.0, [] { callerTypes("k"); });
    EXPECT_EQ(getKey(), 'k');
    EXPECT_FALSE(g.session.hangupRequested);
    EXPECT_EQ(sent().find("Keyboard Time Expired!"), std::string::npos);
}

TEST_F(KeyboardTimeoutTest, ChatKeepsTheTimeoutFromRunningOut) {
    g.host.pcbDat.keyboardTimeout = 1;
    g.sysop.chatActive = true;
    at(300.0, [] { callerTypes("k"); });
    EXPECT_EQ(getKey(), 'k');
    EXPECT_FALSE(g.session.hangupRequested);
    EXPECT_TRUE(bellSeconds_.empty());
}

TEST_F(KeyboardTimeoutTest, EveryWaitStartsTheClockAfresh) {
    g.host.pcbDat.keyboardTimeout = 1;
    at(50.0, [] { callerTypes("k"); });
    EXPECT_EQ(getKey(), 'k');
    at(100.0, [] { callerTypes("m"); });  // 50 s into the second wait
    EXPECT_EQ(getKey(), 'm');
    EXPECT_FALSE(g.session.hangupRequested);
}

// The wait sleeps until it must next act: once a second while the timeout runs,
// and at the moments the time limit can end the call when those fall between.
TEST_F(KeyboardTimeoutTest, TheWaitWakesOnceASecondAndAtTheTimeLimitsMoments) {
    g.host.pcbDat.keyboardTimeout = 3;
    struct Case {
        std::int64_t startOffsetMicros;  // the wait begins this far into the clock's second
        std::uint64_t releases;          // in the 180 seconds to the cut-off
    };
    // From a whole second the half-minutes fall on the wait's seconds; from 0.37 s
    // the three within the wait come on their own.
    const Case cases[] = {{0, 180}, {370'000, 183}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startOffsetMicros);
        g.session.hangupRequested = false;
        clock_->advance(c.startOffsetMicros);
        const std::int64_t began = clock_->nowMicros();
        const std::uint64_t before = platform::releaseCount();
        EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
        EXPECT_EQ(platform::releaseCount() - before, c.releases);
        EXPECT_EQ(clock_->nowMicros() - began, 180'000'000);
        clock_->advance(1'000'000 - (clock_->nowMicros() - startMicros_) % 1'000'000);
    }
}

// With nothing due (no keyboard timeout, no time limit) only input ends the wait.
TEST_F(KeyboardTimeoutTest, NothingDueSleepsLongAndWakesForTheKey) {
    g.host.pcbDat.keyboardTimeout = 0;
    g.session.sessionMode = 'K';
    at(3600.25, [] { callerTypes("k"); });
    const std::uint64_t before = platform::releaseCount();
    EXPECT_EQ(getKey(), 'k');
    EXPECT_LE(platform::releaseCount() - before, 61u);  // a look a minute, then the key
    EXPECT_EQ(elapsed(), 3600.25);
}

// A remote call whose time runs out while the caller is idle ends at the moment
// its minutes online move on, not at the wait's next second.
TEST_F(KeyboardTimeoutTest, TheTimeLimitCutsOffAtItsMoment) {
    g.host.pcbDat.keyboardTimeout = 3;
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 2);
    clock_->advance(370'000);  // the wait's seconds fall at .37
    EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
    EXPECT_EQ(elapsed(), 90.0);  // 00:01:30, when two minutes have been used
    EXPECT_NE(sent().find("Time Limit Exceeded!"), std::string::npos);
}

// --- inputText -----------------------------------------------------------------

TEST_F(InputTest, SevenLettersIntoFive) {
    remoteCaller();
    EXPECT_EQ(typed("ABCDEFG\r", 5), "ABCDE");
    EXPECT_EQ(sent(), "ABCDE"s + std::string(LINE_FULL) + std::string(LINE_FULL));
}

TEST_F(InputTest, TabFillsToTheNextMultipleOfEight) {
    struct Case {
        std::size_t letters;
        int maximum;
        std::size_t blanks;
        bool lineFull;
    };
    const Case cases[] = {
        {0, 255, 8, false}, {8, 255, 8, false}, {3, 255, 5, false}, {8, 10, 2, false}, {10, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letters << " letters, maximum " << c.maximum);
        remoteCaller();
        const std::string letters(c.letters, 'A');
        const std::string expected = letters + std::string(c.blanks, ' ');
        EXPECT_EQ(typed(letters + "\t\r", c.maximum), expected);
        EXPECT_EQ(sent(), expected + (c.lineFull ? std::string(LINE_FULL) : ""));
    }
}

TEST_F(InputTest, KeyRules) {
    struct Case {
        const char* name;
        std::string keys;
        std::string text;
        std::string echo;
        bool escInInput = false;
        bool eightBitInput = false;
    };
    const Case cases[] = {
        {"backspace on empty", "\b\r", "", ""},
        {"backspace", "AB\b\r", "A", "AB\b \b"},
        {"delete past the start", "AB\x7f\x7f\x7f\r", "", "AB\b \b\b \b"},
        {"line feed and 255 ignored", "\n\xff"s + "A\r", "A", "A"},
        {"ESC ignored", "\x1b" "A\r", "A", "A"},
        {"ESC stored", "\x1b" "A\r", "\x1b" "A", "\x1b" "A", true},
        {"control key", "\x01" "A\x1c\r", "A", std::string(CONTROL_KEY) + "A" + std::string(CONTROL_KEY)},
        {"NUL from the caller", "\0A\r"s, "A", std::string(CONTROL_KEY) + "A"},
        {"bit 7 cleared", "\xe9\r", "i", "i"},
        {"bit 7 kept", "\xe9\r", "\xe9", "\xe9", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remoteCaller();
        g.host.pcbDat.escInInput = c.escInInput;
        g.host.pcbDat.eightBitInput = c.eightBitInput;
        EXPECT_EQ(typed(c.keys), c.text);
        EXPECT_EQ(sent(), c.echo);
    }
}

TEST_F(InputTest, EchoPastColumn78StartsANewLine) {
    remoteCaller();
    gotoXY(79, 5);
    EXPECT_EQ(typed("AB\r"), "AB");
    EXPECT_EQ(sent(), "\r\nAB");
    EXPECT_EQ(rowTrimmed(5), "AB");
}

TEST_F(InputTest, LocalFunctionKeyIsIgnoredByTheLineEditor) {
    sysopKeyCalls = 0;
    hooks.sysopKey = readScanCode;
    platform::keyboard().push(0, SCAN_F1);
    platform::keyboard().pushText("A\r");
    PString<255> text;
    inputText(text, 10);
    EXPECT_EQ(text, "A");
    EXPECT_EQ(sysopKeyCalls, 1);
}

TEST_F(InputTest, KeysTypedDuringAnAbortedDisplayAreDropped) {
    struct Case {
        std::int16_t lineCounter;
        const char* typeAhead;
        const char* text;
    };
    const Case cases[] = {{2000, "\rXY", "Z"}, {1000, "Q\r", "Q"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineCounter);
        remoteCaller();
        g.io.lineCounter = c.lineCounter;
        g.io.typeAhead = c.typeAhead;
        EXPECT_EQ(typed("Z\r"), c.text);
        EXPECT_EQ(g.io.lineCounter, 1);
    }
}

TEST_F(InputTest, CallersCtrlKAbortsAndEndsTheLine) {
    remoteCaller();
    EXPECT_EQ(typed("AB\x0b" "C\r"), "AB");
    EXPECT_EQ(g.io.lineCounter, 2000);
}

TEST_F(InputTest, CarrierLossEndsTheLineWithoutACaution) {
    remoteCaller();
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 4);
    setCarrier(false);
    EXPECT_EQ(typed(""), "\xe3");
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_EQ(sent().find("CAUTION"), std::string::npos);
    EXPECT_EQ(g.io.lastWarnedMinutes, 99);
}

TEST_F(InputTest, CautionOncePerMinuteValue) {
    remoteCaller();
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 4);
    EXPECT_EQ(typed("A\r"), "A");
    EXPECT_EQ(sent(), "A\r\n\r\nCAUTION: Auto-Disconnect in (4) min.!\r\n\a\r\n");
    clearSent();
    EXPECT_EQ(typed("B\r"), "B");
    EXPECT_EQ(sent(), "B");
    clock_->advance(60'000'000);
    clearSent();
    EXPECT_EQ(typed("C\r"), "C");
    EXPECT_EQ(sent(), "C\r\n\r\nCAUTION: Auto-Disconnect in (3) min.!\r\n\a\r\n");
}

TEST_F(InputTest, CautionIsRedInGraphics) {
    remoteCaller();
    g.host.graphicsMode = true;
    g.host.defaultColor = "0;37";
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 2);
    typed("\r");
    EXPECT_EQ(sent(), "\x1b[0;37m\r\n\r\n\x1b[1;31mCAUTION: Auto-Disconnect in (2) min.!\r\n\a\r\n");
}

TEST_F(InputTest, NoCautionWithPlentyOfTimeOrOutsideARemoteSession) {
    remoteCaller();
    EXPECT_EQ(typed("A\r"), "A");
    EXPECT_EQ(g.io.lastWarnedMinutes, 120);
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 4);
    g.session.sessionMode = 'K';
    clearSent();
    EXPECT_EQ(typed("B\r"), "B");
    EXPECT_EQ(sent(), "B");
    EXPECT_EQ(g.io.lastWarnedMinutes, 120);
}

// --- getInputLine, nextWord ----------------------------------------------------

TEST_F(InputTest, NonStopSuffix) {
    struct Case {
        const char* typed;
        const char* line;
        bool nonStop;
    };
    const Case cases[] = {
        {"list ns", "LIST", true}, {"LIST;NS", "LIST", true},         {"NS", "NS", false},
        {" NS", "", true},         {"A NS B NS", "A NS B NS", false}, {"LIST NSX", "LIST NSX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        remoteCaller();
        callerTypes(std::string(c.typed) + "\r");
        getInputLine();
        EXPECT_EQ(g.io.inputLine, c.line);
        EXPECT_EQ(g.io.lineCounter, c.nonStop ? -30000 : 2);
        EXPECT_EQ(sent(), std::string(c.typed) + "\r\n");
    }
}

TEST_F(InputTest, NextWord) {
    struct Case {
        const char* text;
        const char* word;
        const char* rest;
    };
    const Case cases[] = {
        {"  ONE,TWO THREE", "ONE", "TWO THREE"},
        {"", "", ""},
        {"A;B", "A", "B"},
        {"WORD", "WORD", ""},
        {"   ", "", ""},
        {"X  Y", "X", " Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PString<255> text(c.text);
        EXPECT_EQ(nextWord(text), c.word);
        EXPECT_EQ(text, c.rest);
    }
}

TEST_F(InputTest, NextWordKeepsAtMost128Characters) {
    PString<255> text(std::string(130, 'W') + " NEXT");
    EXPECT_EQ(nextWord(text), std::string(128, 'W'));
    EXPECT_EQ(text, "NEXT");
}

TEST_F(InputTest, TakeCommandWordConsumesTheLine) {
    g.io.inputLine = "VIEW 2";
    takeCommandWord();
    EXPECT_EQ(g.io.commandWord, "VIEW");
    takeCommandWord();
    EXPECT_EQ(g.io.commandWord, "2");
    EXPECT_EQ(g.io.inputLine, "");
}

// --- goOffHook -----------------------------------------------------------------

TEST_F(InputTest, GoOffHookSendsTheCommandAndDropsDtr) {
    remoteCaller();
    setHeapString(g.host.pcbDat.offHookCommand, "ATH1M0");
    gotoXY(1, 1);
    goOffHook();
    EXPECT_EQ(sent(), "\r\n\r\n\rATH1M0\r");
    EXPECT_EQ(rowTrimmed(1), "Going Off-Hook ...");
    const std::uint8_t mcr = platform::inPort(platform::COM1_BASE + platform::UART_MCR);
    EXPECT_EQ(mcr & platform::MCR_DTR, 0);
    EXPECT_NE(mcr & platform::MCR_RTS, 0);
    EXPECT_NEAR(elapsed(), 5.0, 0.1);
}

// The same words to the line and the screen; the pauses only where a modem may
// hear them.
TEST_F(InputTest, GoOffHookPausesOnlyForAModem) {
    struct Case {
        const char* name;
        bool modem;
        bool lineGone;
        double seconds;
    };
    const Case cases[] = {
        {"modem", true, false, 5.0},
        {"modem on a failed serial line", true, true, 5.0},
        {"live socket", false, false, 5.0},
        {"socket hung up", false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remoteCaller();
        line()->setModem(c.modem);
        if (c.lineGone) line()->endLine();
        setHeapString(g.host.pcbDat.offHookCommand, "ATH1M0");
        gotoXY(1, 1);
        const double before = elapsed();
        goOffHook();
        EXPECT_EQ(sent(), "\r\n\r\n\rATH1M0\r");
        EXPECT_EQ(rowTrimmed(1), "Going Off-Hook ...");
        EXPECT_NEAR(elapsed() - before, c.seconds, 0.1);
    }
}

TEST_F(InputTest, GoOffHookLeavesALocalCallerAlone) {
    attachTestWire();
    setHeapString(g.host.pcbDat.offHookCommand, "ATH1M0");
    goOffHook();
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(elapsed(), 0.0);
}

}  // namespace
