#include "util/datetime.h"

#include <algorithm>
#include <cmath>

#include "platform/host/clock.h"
#include "platform/host/idle.h"

namespace {

constexpr int SECONDS_PER_HOUR = 3600;
constexpr int SECONDS_PER_MINUTE = 60;
constexpr std::int64_t MICROS_PER_HUNDREDTH = 10'000;
constexpr std::int64_t MICROS_PER_DAY = std::int64_t{86'400} * 1'000'000;

}  // namespace

PString<2> twoDigits(int value) {
    PString<2> out;
    out.push(static_cast<char>('0' + (value / 10) % 10));
    out.push(static_cast<char>('0' + value % 10));
    return out;
}

PString<128> dateString() {
    const platform::DateTime t = platform::now();
    PString<128> out(twoDigits(t.month));
    out += '-';
    out += twoDigits(t.day);
    out += '-';
    out += twoDigits(t.year - 1900);
    return out;
}

PString<128> timeString() {
    const platform::TimeOfDay t = platform::timeOfDayNow();
    PString<128> out(twoDigits(t.hour));
    out += ':';
    out += twoDigits(t.minute);
    return out;
}

PString<8> yymmddString() {
    const platform::DateTime t = platform::now();
    PString<8> out(twoDigits(t.year - 1900));
    out += twoDigits(t.month);
    out += twoDigits(t.day);
    return out;
}

PString<8> yymmddToDateString(std::string_view yymmdd) {
    // Output place of each input character: mm first, then dd, then yy.
    constexpr std::size_t PLACE_OF_INPUT[6] = {6, 7, 0, 1, 3, 4};
    char out[] = "  -  -  ";
    for (std::size_t i = 0; i < 6 && i < yymmdd.size(); ++i) out[PLACE_OF_INPUT[i]] = yymmdd[i];
    return PString<8>(std::string_view(out, 8));
}

double secondsSinceMidnight() {
    const platform::TimeOfDay t = platform::timeOfDayNow();
    return t.hour * SECONDS_PER_HOUR + t.minute * SECONDS_PER_MINUTE + t.second + t.hundredths / 100.0;
}

long hundredthsSinceMidnight() {
    // The time of day alone: an idle wait asks at every wake, and the date is no part of it.
    const platform::TimeOfDay t = platform::timeOfDayNow();
    return (long{t.hour} * SECONDS_PER_HOUR + long{t.minute} * SECONDS_PER_MINUTE + t.second) * 100 + t.hundredths;
}

DayReading readDayClock() {
    const std::int64_t micros = platform::clock().nowMicros();
    std::int64_t dayStart = micros / MICROS_PER_DAY * MICROS_PER_DAY;
    if (dayStart > micros) dayStart -= MICROS_PER_DAY;  // before 1970
    return DayReading{static_cast<long>((micros - dayStart) / MICROS_PER_HUNDREDTH), dayStart};
}

bool surelyWithinDay(std::int64_t dayStart, long from, long until) {
    return platform::clock().surelyWithin(dayStart + from * MICROS_PER_HUNDREDTH, dayStart + until * MICROS_PER_HUNDREDTH);
}

void delayMs(double milliseconds) {
    const double start = secondsSinceMidnight();
    const double end = start + milliseconds / 1000.0;
    double now = start;
    for (;;) {
        // Each wait is bounded by what is left, so the delay ends on time.
        const double remainingMs = std::ceil((end - now) * 1000.0);
        const int bound = static_cast<int>(std::clamp(remainingMs, 1.0, double{platform::TIME_SLICE_MS}));
        platform::releaseTimeSlice(bound);
        now = secondsSinceMidnight();
        if (now > end || now < start) return;
    }
}

void giveUpTimeSlice() { platform::releaseTimeSlice(); }

void giveUpTimeSliceFor(int milliseconds) { platform::releaseTimeSlice(milliseconds); }
