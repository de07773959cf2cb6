#include "io/call_time.h"

#include <algorithm>
#include <cmath>

#include "io/caller_log.h"
#include "io/output.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

constexpr int MINUTES_PER_DAY = 1440;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr double SETTLE_INTERVAL_SECONDS = 60.0;
constexpr char FIRST_TIME_MODE = '0';
constexpr double DEFAULT_RATE = 1.0;
constexpr long HUNDREDTHS_PER_MINUTE = 6000;
constexpr long HUNDREDTHS_PER_DAY = HUNDREDTHS_PER_MINUTE * MINUTES_PER_DAY;
// The minutes online are rounded: their count moves on at half past each minute.
constexpr long MINUTE_MOVES_ON_AT = 3000;

std::int16_t pcbSysNumber(WordField f) { return getSignedWord(g.host.pcbSys, f); }
void setPcbSysNumber(WordField f, int value) {
    setWord(g.host.pcbSys, f, static_cast<std::uint16_t>(value));
}

// The current minute as the call counts it: of the logon's day, so a call that
// has crossed midnight is at minute 1440 and on (halves rounded away from zero).
int callMinute() {
    const int minute = static_cast<int>(roundHalfAway(secondsSinceMidnight() / SECONDS_PER_MINUTE));
    return minute < pcbSysNumber(pcbsys::logonMinute) ? minute + MINUTES_PER_DAY : minute;
}

// Seconds since the last settlement, across midnight.
double secondsSinceSettle(double now) {
    const double elapsed = now - g.host.lastSettle;
    return elapsed < 0 ? elapsed + SECONDS_PER_DAY : elapsed;
}
double secondsSinceSettle() { return secondsSinceSettle(secondsSinceMidnight()); }

std::int16_t minutesOnlineAt(double now) {
    int m = static_cast<int>(roundHalfAway(now / SECONDS_PER_MINUTE - pcbSysNumber(pcbsys::logonMinute)));
    if (m < 0) m += MINUTES_PER_DAY;  // the call crossed midnight
    return static_cast<std::int16_t>(m);
}

// A number as the event time writes it: leading blanks, an optional sign, then
// digits to the end; anything else is 0.
int cleanNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

std::int16_t minutesOnline() { return minutesOnlineAt(secondsSinceMidnight()); }

std::int16_t minutesLeft() {
    // One look at the clock serves both questions, unless a settlement came between.
    double now = secondsSinceMidnight();
    if (secondsSinceSettle(now) > SETTLE_INTERVAL_SECONDS) {
        settleTime();
        now = secondsSinceMidnight();
    }
    return static_cast<std::int16_t>(pcbSysNumber(pcbsys::timeAllowed) - minutesOnlineAt(now) +
                                     pcbSysNumber(pcbsys::creditMinutes) + pcbSysNumber(pcbsys::timeAdjust));
}

std::int16_t minutesUntilEvent() {
    const PcbDatSettings& dat = g.host.pcbDat;
    if (!dat.eventActive) return NO_EVENT;
    const std::string_view time = dat.eventTime.view();
    const int hours = cleanNumber(time.substr(0, 2));
    const int minutes = time.size() > 3 ? cleanNumber(time.substr(3, 2)) : 0;
    int eventMinute = hours * 60 + minutes;
    if (eventMinute <= pcbSysNumber(pcbsys::logonMinute)) eventMinute += MINUTES_PER_DAY;
    return static_cast<std::int16_t>(eventMinute - (callMinute() + dat.eventMargin));
}

bool checkEventTime(bool askLimit) {
    const PcbDatSettings& dat = g.host.pcbDat;
    if (!dat.eventActive) return false;
    if (!dat.noEventReduction && minutesLeft() > minutesUntilEvent()) {
        newLine();
        displayLine("Time limit reduced because an event is scheduled in " + intToStr(minutesUntilEvent()) +
                    " minutes.");
        const int cut = minutesUntilEvent() - minutesLeft();
        setPcbSysNumber(pcbsys::timeAllowed, pcbSysNumber(pcbsys::timeAllowed) + cut);
    }
    if (askLimit) return minutesLeft() >= minutesUntilEvent();
    return minutesUntilEvent() + dat.eventMargin < 1;
}

namespace {

bool timeLimitApplies() { return g.session.sessionMode == REMOTE_SESSION && !g.sysop.chatActive; }

// The last xx:xx:30.00 at or before `nowHundredths`, the minute's rounding point.
long lastHalfMinute(long nowHundredths) {
    return nowHundredths - ((nowHundredths - MINUTE_MOVES_ON_AT) % HUNDREDTHS_PER_MINUTE + HUNDREDTHS_PER_MINUTE) %
                               HUNDREDTHS_PER_MINUTE;
}

// The figures minutesLeft works from, besides the clock.
struct LimitFigures {
    std::int16_t allowed = 0, credit = 0, adjust = 0, logon = 0;
    double lastSettle = 0;
    bool operator==(const LimitFigures&) const = default;
};

LimitFigures limitFigures() {
    return {pcbSysNumber(pcbsys::timeAllowed), pcbSysNumber(pcbsys::creditMinutes),
            pcbSysNumber(pcbsys::timeAdjust), pcbSysNumber(pcbsys::logonMinute), g.host.lastSettle};
}

// The check runs before every line of a display. Between the moments the minutes
// online move on, and short of the next settlement, minutesLeft gives the same
// figure from the same figures: once it has found time left, the check only asks
// whether the clock is still inside that stretch, which costs less than reading it.
struct QuietStretch {
    bool known = false;
    LimitFigures figures;
    std::int64_t dayStart = 0;
    long from = 0, until = 0;  // hundredths of that day
};
QuietStretch quiet;

bool limitQuiet() {
    return quiet.known && quiet.figures == limitFigures() && surelyWithinDay(quiet.dayStart, quiet.from, quiet.until);
}

// After a check at `at` that found time left: the stretch around it, on the
// figures as the check left them.
void noteQuiet(const DayReading& at) {
    const long now = at.hundredths;
    quiet.known = false;
    const long moment = hundredthsToTimeLimitMoment(now);
    if (moment <= 0) return;
    long settled = std::lround(g.host.lastSettle * 100);
    if (settled > now) settled -= HUNDREDTHS_PER_DAY;  // settled before midnight
    // The minute moves on at its rounding point or a hundredth after it: from then on.
    const long from = std::max({lastHalfMinute(now) + 1, settled, 0L});
    // Settling comes once more than a minute has passed since the last.
    const long until = std::min({now + moment, settled + HUNDREDTHS_PER_MINUTE, HUNDREDTHS_PER_DAY});
    if (from > now || now >= until) return;
    quiet = QuietStretch{true, limitFigures(), at.dayStart, from, until};
}

}  // namespace

void checkTimeLimit() {
    auto& host = g.host;
    if (host.limitGuard || !timeLimitApplies()) return;
    if (limitQuiet()) return;
    host.limitGuard = true;
    // Read before minutesLeft reads it: the time it judges is not earlier.
    const DayReading at = readDayClock();
    const std::int16_t left = minutesLeft();
    if (left <= 0 && !g.session.hangupRequested) {
        g.session.hangupRequested = true;
        newLine();
        logMessage("Time Limit Exceeded!", true);
    } else if (left > 0) {
        noteQuiet(at);
    }
    host.limitGuard = false;
}

long hundredthsToTimeLimitMoment(long nowHundredths) {
    if (!timeLimitApplies()) return -1;
    // Past midnight the minutes online are negative until the day is added, and
    // std::round, rounding halves away from zero, moves them on a hundredth later.
    const long logonAt = long{pcbSysNumber(pcbsys::logonMinute)} * HUNDREDTHS_PER_MINUTE;
    auto movesOnAt = [logonAt](long half) { return half % HUNDREDTHS_PER_DAY < logonAt ? half + 1 : half; };
    const long half = lastHalfMinute(nowHundredths);
    // Strictly after now: the moment now is has been looked at already. A day holds
    // whole minutes, so the moments run on alike across midnight.
    long next = movesOnAt(half);
    if (next <= nowHundredths) next = movesOnAt(half + HUNDREDTHS_PER_MINUTE);
    return next - nowHundredths;
}

void settleTime() {
    const double elapsed = secondsSinceSettle();
    addCreditSeconds((1.0 - g.host.timeRate) * elapsed);
    g.host.lastSettle = secondsSinceMidnight();
}

void addCreditSeconds(double seconds) {
    auto& host = g.host;
    // The event check below may settle again, which comes back here.
    if (host.creditGuard) return;
    host.creditGuard = true;
    const int credit = static_cast<int>(roundHalfAway(seconds / SECONDS_PER_MINUTE));
    setPcbSysNumber(pcbsys::creditMinutes, pcbSysNumber(pcbsys::creditMinutes) + credit);
    checkEventTime(true);
    host.creditGuard = false;
}

void setTimeMode(char mode) {
    auto& host = g.host;
    if (mode == host.timeMode) return;
    settleTime();
    host.timeMode = mode;
    host.timeRate = host.timeModeRates[static_cast<std::size_t>(mode - FIRST_TIME_MODE)];
}

void initTimeModes() {
    auto& host = g.host;
    host.timeModeRates.fill(DEFAULT_RATE);
    host.timeMode = FIRST_TIME_MODE;
    host.timeRate = host.timeModeRates[0];
    host.lastSettle = secondsSinceMidnight();
}
