// Dates, times and the idle call, all on the machine's one clock.
#pragma once

#include <cstdint>

#include "util/pstring.h"

PString<2> twoDigits(int value);
PString<128> dateString();     // mm-dd-yy
PString<128> timeString();     // hh:mm
PString<8> yymmddString();     // yymmdd
PString<8> yymmddToDateString(std::string_view yymmdd);
double secondsSinceMidnight();
// The same time of day in whole hundredths, exact for counting.
long hundredthsSinceMidnight();
// The time of day in whole hundredths, read once with where its day starts on the
// clock, so that a check can later ask cheaply whether the clock is still within
// a stretch of that day (surelyWithinDay).
struct DayReading {
    long hundredths = 0;
    std::int64_t dayStart = 0;  // the clock's own units
};
DayReading readDayClock();
// True only when the clock surely stands at or after `from` and before `until`,
// hundredths of the day that began at `dayStart`; false when it may not.
bool surelyWithinDay(std::int64_t dayStart, long from, long until);
// Waits; ends early when the clock passes midnight.
void delayMs(double milliseconds);
void giveUpTimeSlice();
// Gives the processor up until input comes or, at the latest, this many
// milliseconds have passed: for a wait that knows when it must next act.
void giveUpTimeSliceFor(int milliseconds);
