// The caller's time: minutes online and left, the event schedule, time modes.
#pragma once

#include <cstdint>

constexpr std::int16_t NO_EVENT = 9999;

std::int16_t minutesOnline();
std::int16_t minutesLeft();
std::int16_t minutesUntilEvent();
bool checkEventTime(bool askLimit);
void checkTimeLimit();
void settleTime();
void addCreditSeconds(double seconds);
void setTimeMode(char mode);
void initTimeModes();
