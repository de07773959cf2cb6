// The caller's time: minutes online and left, the event schedule, time modes.
#pragma once

#include <cstdint>

constexpr std::int16_t NO_EVENT = 9999;

std::int16_t minutesOnline();
std::int16_t minutesLeft();
std::int16_t minutesUntilEvent();
bool checkEventTime(bool askLimit);
void checkTimeLimit();
// While the time limit can end the call: the hundredths of a second from
// `nowHundredths` (since midnight) to the next moment at which it can, when the
// call's minute moves on; -1 while it cannot end the call.
long hundredthsToTimeLimitMoment(long nowHundredths);
void settleTime();
void addCreditSeconds(double seconds);
void setTimeMode(char mode);
void initTimeModes();
