/*
 * Sets a virtual clock to chosen moments and checks the arithmetic of a call's time: minutes
 * online and left, the next event, the credit earned in modes charged below full rate, and the
 * cut-off when no time is left. The inputs are words in g.host.pcbSys, event settings in
 * g.host.pcbDat and the session's mode, and results show in those same words, on the screen or in
 * the caller log. Settlements measure from g.host.lastSettle, so a test has to set the mode first
 * and move the clock afterwards for a span to be charged at that mode's rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hostfiles/host_fixture.h"
#include "io/call_time.h"
#include "platform/machine/screen.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "util/datetime.h"

namespace {

constexpr const char* REDUCED_20 = "Time limit reduced because an event is scheduled in 20 minutes.";

// Starts out as a remote call that logged on at noon with 60 minutes allowed, no credit and no
// adjustment, so the minutes left are 60 less the minutes since noon until a test changes a
// figure.
class CallTimeTest : public HostFilesTest {
protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        g.session.sessionMode = '-';
        logon(12, 0);
        allowed(60);
        credit(0);
        setWord(g.host.pcbSys, pcbsys::timeAdjust, 0);
    }
    static void logon(int hour, int minute) { setWord(g.host.pcbSys, pcbsys::logonMinute, hour * 60 + minute); }
    // A negative figure is stored as its 16-bit two's complement and comes back through
    // getSignedWord: -5 is held as 65531.
    static void allowed(int minutes) { setWord(g.host.pcbSys, pcbsys::timeAllowed, static_cast<std::uint16_t>(minutes)); }
    static void credit(int minutes) { setWord(g.host.pcbSys, pcbsys::creditMinutes, static_cast<std::uint16_t>(minutes)); }
    static std::int16_t timeAllowed() { return getSignedWord(g.host.pcbSys, pcbsys::timeAllowed); }
    static std::int16_t creditMinutes() { return getSignedWord(g.host.pcbSys, pcbsys::creditMinutes); }
    // The margin is taken off the minutes until the event: 125 minutes ahead with a margin of 5
    // counts as 120.
    static void event(const char* time, int margin) {
        g.host.pcbDat.eventActive = true;
        g.host.pcbDat.eventTime = time;
        g.host.pcbDat.eventMargin = static_cast<std::int16_t>(margin);
    }
    static void blankScreen() { platform::screen().reset(); }
    static bool screenBlank() {
        for (int r = 0; r < 25; ++r)
            if (!rowTrimmed(r).empty()) return false;
        return true;
    }
    // A mode charged at half rate, so that settlements show as credit.
    static void halfRateMode() { g.host.timeModeRates['7' - '0'] = 0.5; }
};

TEST_F(CallTimeTest, MinutesOnlineRoundsAndCrossesMidnight) {
    struct Case {
        int logonH, logonM, nowH, nowM, nowS;
        std::int16_t online;
    };
    const Case cases[] = {
        {12, 0, 12, 10, 0, 10},
        {12, 0, 12, 10, 29, 10},
        {12, 0, 12, 10, 30, 11},  // half a minute rounds up
        {23, 58, 0, 1, 0, 3},
        {23, 59, 23, 59, 0, 0},
    };
    for (const auto& c : cases) {
        logon(c.logonH, c.logonM);
        setTime(c.nowH, c.nowM, c.nowS);
        EXPECT_EQ(minutesOnline(), c.online) << c.nowH << ":" << c.nowM << ":" << c.nowS;
    }
}

TEST_F(CallTimeTest, MinutesLeftCountsCreditAndAdjustment) {
    setTime(12, 10);
    credit(4);
    setWord(g.host.pcbSys, pcbsys::timeAdjust, static_cast<std::uint16_t>(-3));
    EXPECT_EQ(minutesLeft(), 60 - 10 + 4 - 3);
}

TEST_F(CallTimeTest, MinutesLeftSettlesOnceMoreThanAMinuteHasPassed) {
    const double noon = g.host.lastSettle;
    setTime(12, 1, 0);
    minutesLeft();
    EXPECT_DOUBLE_EQ(g.host.lastSettle, noon);
    // At 60 seconds the last settlement stays at noon; the 61st makes it more than a minute and
    // moves it.
    setTime(12, 1, 1);
    minutesLeft();
    EXPECT_DOUBLE_EQ(g.host.lastSettle, noon + 61);

    // Across midnight too.
    setTime(23, 59, 30);
    settleTime();
    // 23:59:30 to 00:00:20 is 50 seconds, to 00:00:31 it is 61. The settlement time itself starts
    // again at midnight, so it drops to 31.
    setTime(0, 0, 20);
    minutesLeft();
    EXPECT_DOUBLE_EQ(g.host.lastSettle, 23 * 3600 + 59 * 60 + 30);
    setTime(0, 0, 31);
    minutesLeft();
    EXPECT_DOUBLE_EQ(g.host.lastSettle, 31);
}

TEST_F(CallTimeTest, NoEventMeansNoLimitFromIt) {
    // The time is set directly, because event() would also switch eventActive on. At 12:05 the
    // event would otherwise shorten the 60 minutes.
    g.host.pcbDat.eventTime = "12:05";
    EXPECT_EQ(minutesUntilEvent(), NO_EVENT);
    EXPECT_FALSE(checkEventTime(true));
    EXPECT_FALSE(checkEventTime(false));
    EXPECT_EQ(timeAllowed(), 60);
    EXPECT_TRUE(screenBlank());
}

TEST_F(CallTimeTest, EventBeforeTheLogonIsTomorrows) {
    event("02:00", 5);
    logon(23, 50);
    setTime(23, 55);
    EXPECT_EQ(minutesUntilEvent(), 125 - 5);

    event("10:00", 0);
    logon(10, 0);
    setTime(10, 0);
    EXPECT_EQ(minutesUntilEvent(), 1440);
}

// A call counts its time from the logon's day: after midnight the minute goes on
// past 1440, where an event of the next morning was placed.
TEST_F(CallTimeTest, AcrossMidnightTheEventIsCountedFromTheLogon) {
    struct Case {
        const char* event;
        int nowH, nowM;
        std::int16_t until;
    };
    // The logon is minute 1430. An event at 00:05 is then minute 1445, and 00:06 is minute 1446,
    // which gives -1. An event at 23:55 comes after the logon on the same evening, minute 1435, so
    // at 00:10, minute 1450, it is 15 minutes past.
    const Case cases[] = {
        {"02:00", 23, 55, 125},
        {"02:00", 0, 30, 90},
        {"00:05", 23, 59, 6},
        {"00:05", 0, 1, 4},
        {"00:05", 0, 6, -1},
        {"23:55", 0, 10, -15},  // the logon's own evening: a quarter of an hour ago
    };
    logon(23, 50);
    for (const Case& c : cases) {
        event(c.event, 0);
        setTime(c.nowH, c.nowM);
        EXPECT_EQ(minutesUntilEvent(), c.until) << c.event << " at " << c.nowH << ":" << c.nowM;
    }
}

TEST_F(CallTimeTest, AStartAfterMidnightIsShortenedByTheEventAndFindsItDue) {
    logon(23, 50);
    allowed(60);
    event("00:05", 0);
    setTime(0, 1);
    initTimeModes();  // the door starts after midnight
    // Eleven of the 60 minutes are used and 49 remain, but the event is only 1445 - 1441 = 4
    // minutes away, so the limit is cut to that.
    EXPECT_TRUE(checkEventTime(true));
    EXPECT_TRUE(screenShows("Time limit reduced because an event is scheduled in 4 minutes."));
    EXPECT_EQ(minutesLeft(), 4);
    setTime(0, 4);
    EXPECT_FALSE(checkEventTime(false));
    setTime(0, 5);
    EXPECT_TRUE(checkEventTime(false));
}

TEST_F(CallTimeTest, EventTimeDigitsAtTheirPlaces) {
    const std::pair<const char*, std::int16_t> cases[] = {
        {"09:30", 570},
        {" 9:30", 570},  // leading blank
        {"9:30", 1440},  // "9:" and "0" are not clean numbers: 00:00, tomorrow
        {"10:5x", 600},
        {"", 1440},
    };
    // With the logon at 00:00, a time read as 00:00 falls on the logon's minute and is put to
    // tomorrow, so text without usable digits gives 1440 and not 0.
    logon(0, 0);
    setTime(0, 0);
    for (const auto& [time, until] : cases) {
        event(time, 0);
        EXPECT_EQ(minutesUntilEvent(), until) << '"' << time << '"';
    }
}

TEST_F(CallTimeTest, EventShortensTheTimeOnce) {
    event("12:20", 0);
    EXPECT_TRUE(checkEventTime(true));
    EXPECT_TRUE(screenShows(REDUCED_20));
    EXPECT_EQ(timeAllowed(), 20);
    EXPECT_EQ(minutesLeft(), minutesUntilEvent());

    // The time left now equals the minutes to the event, so a second check has nothing to cut and
    // says nothing, yet it still answers true.
    blankScreen();
    EXPECT_TRUE(checkEventTime(true));
    EXPECT_TRUE(screenBlank());
    EXPECT_EQ(timeAllowed(), 20);
}

TEST_F(CallTimeTest, EventAfterTheCallsEndLeavesTheTime) {
    event("14:00", 0);
    EXPECT_FALSE(checkEventTime(true));
    EXPECT_EQ(timeAllowed(), 60);
    EXPECT_TRUE(screenBlank());
}

TEST_F(CallTimeTest, NoEventReductionStillFindsTheEventDue) {
    event("12:20", 5);
    g.host.pcbDat.noEventReduction = true;
    EXPECT_TRUE(checkEventTime(true));
    EXPECT_EQ(timeAllowed(), 60);
    EXPECT_TRUE(screenBlank());

    // The margin of 5 does not bring the due moment forward here: at 12:19 the event is not yet
    // due, at 12:20 it is.
    setTime(12, 19);
    EXPECT_FALSE(checkEventTime(false));
    setTime(12, 20);
    EXPECT_TRUE(checkEventTime(false));
}

TEST_F(CallTimeTest, TimeLimitEndsARemoteCallAtZero) {
    setHeapString(g.host.pcbDat.callerLogPath, dir.file("CALLER"));
    const std::pair<int, bool> cases[] = {{1, false}, {0, true}, {-5, true}};
    for (const auto& [left, ends] : cases) {
        allowed(left);
        checkTimeLimit();
        EXPECT_EQ(g.session.hangupRequested, ends) << left << " left";
    }
    // Logged and shown once: the third case found the call already ending.
    EXPECT_EQ(dir.read("CALLER"), "      Time Limit Exceeded!" + std::string(36, ' ') + "\r\n");
    EXPECT_TRUE(screenShows("Time Limit Exceeded!"));
}

// The check runs before every line of a display and remembers how long its answer
// holds: whatever it last found, the call ends at the very moment its figures say.
TEST_F(CallTimeTest, TimeLimitChecksOftenStillEndTheCallOnTime) {
    setHeapString(g.host.pcbDat.callerLogPath, dir.file("CALLER"));
    // Ten minutes are used at 12:10:00, which leaves 1. At 12:10:30 the minutes online round to 11
    // and nothing is left. An adjustment of 0xFFFF reads as -1 and gives 11 - 10 - 1 = 0. Set back
    // to 11:50, the clock seems to have run 1430 minutes since noon.
    allowed(11);
    struct Case {
        const char* name;
        void (*change)(platform::VirtualClock&);  // after a check at 12:10:00 that found a minute left
        bool ends;
    };
    const Case cases[] = {
        {"a hundredth before the minute moves on", [](platform::VirtualClock& c) { c.advance(2999 * 10'000); }, false},
        {"as the minute moves on", [](platform::VirtualClock& c) { c.advance(3000 * 10'000); }, true},
        {"the adjustment taken away", [](platform::VirtualClock&) { setWord(g.host.pcbSys, pcbsys::timeAdjust, 0xFFFF); },
         true},
        {"the clock set back before the logon",
         [](platform::VirtualClock& c) { c.set({NOON.year, NOON.month, NOON.day, 11, 50, 0, 0}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.session.hangupRequested = false;
        setWord(g.host.pcbSys, pcbsys::timeAdjust, 0);
        setTime(12, 10);
        settleTime();
        // Several checks in a row, so that a remembered answer is in place before the change is
        // made.
        for (int i = 0; i < 3; ++i) checkTimeLimit();
        ASSERT_FALSE(g.session.hangupRequested);
        c.change(*clock);
        checkTimeLimit();
        EXPECT_EQ(g.session.hangupRequested, c.ends);
    }
}

// Nor does a check between two settlements put the next one off.
TEST_F(CallTimeTest, TimeLimitChecksOftenStillSettleOnTime) {
    halfRateMode();
    setTime(12, 10, 20);
    setTimeMode('7');
    setTime(12, 10, 31);  // past the minute's move, so the next settlement comes first
    checkTimeLimit();
    setTime(12, 11, 20);
    checkTimeLimit();
    EXPECT_EQ(creditMinutes(), 0) << "a minute exactly is not more than a minute";
    // One hundredth of a second more makes 60.01 seconds; half of it is 30.005, which rounds to 1
    // minute.
    clock->advance(10'000);
    checkTimeLimit();
    EXPECT_EQ(creditMinutes(), 1) << "half of the minute charged, rounded up";
}

TEST_F(CallTimeTest, TimeLimitIsSilentOnceTheCallIsEnding) {
    setHeapString(g.host.pcbDat.callerLogPath, dir.file("CALLER"));
    allowed(0);
    g.session.hangupRequested = true;
    checkTimeLimit();
    EXPECT_FALSE(dir.exists("CALLER"));
    EXPECT_TRUE(screenBlank());
}

TEST_F(CallTimeTest, TimeLimitIsNotEnforcedLocallyOrDuringChat) {
    allowed(0);
    g.session.sessionMode = 'K';
    checkTimeLimit();
    EXPECT_FALSE(g.session.hangupRequested);

    g.session.sessionMode = '-';
    g.sysop.chatActive = true;
    checkTimeLimit();
    EXPECT_FALSE(g.session.hangupRequested);

    g.sysop.chatActive = false;
    checkTimeLimit();
    EXPECT_TRUE(g.session.hangupRequested);
}

// The moment the time limit can next end the call is the first hundredth at which
// the minutes online move on: never later (a cut-off would come late), never
// sooner (the wait would wake for nothing).
TEST_F(CallTimeTest, TheNextTimeLimitMomentIsWhenTheMinutesOnlineMoveOn) {
    struct Case {
        int logonH, logonM, nowH, nowM, nowS, nowHundredths;
        long until;
    };
    // At 12:10:45.37 the next half-minute is 12:11:30, 44.63 seconds or 4463 hundredths away. From
    // 23:59:40 to 00:00:30 it is 5000, and the move comes one hundredth after that.
    const Case cases[] = {
        {12, 0, 12, 10, 0, 0, 3000},
        {12, 0, 12, 10, 29, 99, 1},
        {12, 0, 12, 10, 30, 0, 6000},  // moved on now: the next half-minute
        {12, 0, 12, 10, 45, 37, 4463},
        {23, 50, 23, 59, 40, 0, 5001},  // across midnight
        {23, 50, 0, 4, 29, 99, 2},      // past midnight a hundredth after the half
        {23, 50, 0, 4, 30, 0, 1},
        {23, 50, 0, 4, 30, 1, 6000},
        {0, 0, 0, 0, 0, 0, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nowH << ":" << c.nowM << ":" << c.nowS << "." << c.nowHundredths);
        logon(c.logonH, c.logonM);
        clock->set({NOON.year, NOON.month, NOON.day, c.nowH, c.nowM, c.nowS, c.nowHundredths});
        // Rounding matters: the seconds are a double, and cutting the product off could land one
        // hundredth too early.
        const long now = std::lround(secondsSinceMidnight() * 100);
        const long until = hundredthsToTimeLimitMoment(now);
        EXPECT_EQ(until, c.until);
        const std::int16_t before = minutesOnline();
        clock->advance((until - 1) * 10'000);
        EXPECT_EQ(minutesOnline(), before) << "a hundredth before the moment";
        clock->advance(10'000);
        EXPECT_NE(minutesOnline(), before) << "at the moment";
    }
}

TEST_F(CallTimeTest, NoTimeLimitMomentLocallyOrDuringChat) {
    const long now = std::lround(secondsSinceMidnight() * 100);
    EXPECT_GT(hundredthsToTimeLimitMoment(now), 0);
    g.session.sessionMode = 'K';
    EXPECT_EQ(hundredthsToTimeLimitMoment(now), -1);
    g.session.sessionMode = '-';
    g.sysop.chatActive = true;
    EXPECT_EQ(hundredthsToTimeLimitMoment(now), -1);
}

TEST_F(CallTimeTest, CreditSecondsRoundToWholeMinutes) {
    // Halves round away from zero on both sides: 30 seconds give 1 and -30 give -1.
    const std::pair<double, std::int16_t> cases[] = {{29, 0}, {30, 1}, {89, 1}, {90, 2}, {-300, -5}, {-30, -1}, {-29, 0}};
    for (const auto& [seconds, minutes] : cases) {
        credit(0);
        addCreditSeconds(seconds);
        EXPECT_EQ(creditMinutes(), minutes) << seconds << " s";
    }
}

TEST_F(CallTimeTest, CreditRunsTheEventCheck) {
    event("12:20", 0);
    // The credit raises the time left to 15 + 10 = 25, which is 5 past the event, so those 5 come
    // off the allowed time and the credit keeps its 10.
    allowed(15);  // below the event: nothing to cut yet
    addCreditSeconds(600);
    EXPECT_EQ(creditMinutes(), 10);
    EXPECT_EQ(minutesLeft(), 20);
    EXPECT_EQ(timeAllowed(), 10);
    EXPECT_TRUE(screenShows(REDUCED_20));
}

TEST_F(CallTimeTest, SettlementInsideACreditIsDropped) {
    // The event check of the credit settles again; the guard keeps that from
    // crediting a second time, and the settled span is gone.
    event("20:00", 0);
    halfRateMode();
    setTimeMode('7');
    setTime(12, 10);
    // Ten unsettled minutes at half rate are worth another 5 minutes. The total of 5 shows they
    // were not added, though lastSettle has moved on.
    addCreditSeconds(300);
    EXPECT_EQ(creditMinutes(), 5);
    EXPECT_DOUBLE_EQ(g.host.lastSettle, secondsSinceMidnight());
}

TEST_F(CallTimeTest, SettlementChargesTheModesRateAcrossMidnight) {
    halfRateMode();
    setTime(23, 55);
    // Leaving full rate here settles the hours since noon without credit, so only the span after
    // 23:55 earns any.
    setTimeMode('7');
    setTime(0, 5);
    settleTime();
    EXPECT_EQ(creditMinutes(), 5);  // ten minutes at half rate
    EXPECT_DOUBLE_EQ(g.host.lastSettle, 300);
}

TEST_F(CallTimeTest, ModeChangeSettlesTheOldMode) {
    halfRateMode();
    setTimeMode('7');
    setTime(12, 20);
    setTimeMode('7');  // the same mode: nothing happens
    EXPECT_EQ(creditMinutes(), 0);
    EXPECT_DOUBLE_EQ(g.host.lastSettle, 12 * 3600);

    setTimeMode('0');
    EXPECT_EQ(creditMinutes(), 10);
    EXPECT_EQ(g.host.timeMode, '0');
    EXPECT_DOUBLE_EQ(g.host.timeRate, 1.0);
}

TEST_F(CallTimeTest, StartModesChargeFullRate) {
    clock->set({2024, 3, 15, 9, 15, 30, 25});
    // Zero rates would turn every minute into credit, so the final 0 shows that initTimeModes put
    // full rates back.
    g.host.timeModeRates.fill(0.0);
    g.host.timeMode = '7';
    initTimeModes();
    EXPECT_EQ(g.host.timeMode, '0');
    EXPECT_DOUBLE_EQ(g.host.lastSettle, 9 * 3600 + 15 * 60 + 30.25);
    for (char mode = '0'; mode <= '['; ++mode) {
        setTimeMode(mode);
        clock->advance(600'000'000);
    }
    // The last mode of the loop needs one more change of mode to be settled.
    setTimeMode('0');
    EXPECT_EQ(creditMinutes(), 0);
}

}  // namespace
