// Dates, times and the idle call, all on the machine's one clock.
#pragma once

#include "util/pstring.h"

PString<2> twoDigits(int value);
PString<128> dateString();     // mm-dd-yy
PString<128> timeString();     // hh:mm
PString<8> yymmddString();     // yymmdd
PString<8> yymmddToDateString(std::string_view yymmdd);
double secondsSinceMidnight();
// The same time of day in whole hundredths, exact for counting.
long hundredthsSinceMidnight();
// Waits; ends early when the clock passes midnight.
void delayMs(double milliseconds);
void giveUpTimeSlice();
// Gives the processor up until input comes or, at the latest, this many
// milliseconds have passed: for a wait that knows when it must next act.
void giveUpTimeSliceFor(int milliseconds);
