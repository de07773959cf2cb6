#include "platform/host/clock.h"

#include <algorithm>
#include <ctime>

namespace platform {

namespace {

constexpr std::int64_t MICROS_PER_SECOND = 1'000'000;
constexpr std::int64_t MICROS_PER_HUNDREDTH = 10'000;
constexpr std::int64_t SECONDS_PER_MINUTE = 60;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::int64_t MICROS_PER_DAY = SECONDS_PER_DAY * MICROS_PER_SECOND;
constexpr std::int64_t NANOS_PER_MICRO = 1000;
// The coarse clock lags the precise one by up to its resolution (a tick); this
// much more covers a tick that comes late.
constexpr std::int64_t COARSE_EXTRA_LAG_MICROS = 10'000;

// Days from 1970-01-01 in the proleptic Gregorian calendar (eras of 400 years).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Made at the first use.
std::unique_ptr<Clock>& installed() {
    static std::unique_ptr<Clock> current = std::make_unique<HostClock>();
    return current;
}

}  // namespace

std::int64_t toLocalMicros(const DateTime& t) {
    const std::int64_t seconds = daysFromCivil(t.year, t.month, t.day) * SECONDS_PER_DAY +
                                 std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
    return seconds * MICROS_PER_SECOND + std::int64_t{t.hundredths} * MICROS_PER_HUNDREDTH;
}

namespace {

TimeOfDay timeOfDayOf(std::int64_t inDay) {
    const std::int64_t seconds = inDay / MICROS_PER_SECOND;
    TimeOfDay t;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.hundredths = static_cast<int>(inDay % MICROS_PER_SECOND / MICROS_PER_HUNDREDTH);
    return t;
}

}  // namespace

DateTime fromLocalMicros(std::int64_t micros) {
    const std::int64_t days = floorDiv(micros, MICROS_PER_DAY);
    const TimeOfDay time = timeOfDayOf(micros - days * MICROS_PER_DAY);
    DateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = time.hour;
    t.minute = time.minute;
    t.second = time.second;
    t.hundredths = time.hundredths;
    return t;
}

TimeOfDay timeOfDayNow() {
    const std::int64_t micros = clock().nowMicros();
    return timeOfDayOf(micros - floorDiv(micros, MICROS_PER_DAY) * MICROS_PER_DAY);
}

std::int64_t HostClock::nowMicros() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t minute = floorDiv(ts.tv_sec, SECONDS_PER_MINUTE);
    if (minute != convertedMinute_) {
        tm local{};
        ::localtime_r(&ts.tv_sec, &local);
        const std::int64_t seconds =
            daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * SECONDS_PER_DAY +
            std::int64_t{local.tm_hour} * 3600 + std::int64_t{local.tm_min} * 60 + local.tm_sec;
        localOffset_ = seconds - ts.tv_sec;
        convertedMinute_ = minute;
    }
    return (ts.tv_sec + localOffset_) * MICROS_PER_SECOND + ts.tv_nsec / 1000;
}

std::int64_t HostClock::coarseLagMicros() {
    timespec res{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &res);
    return std::int64_t{res.tv_sec} * MICROS_PER_SECOND + res.tv_nsec / NANOS_PER_MICRO + COARSE_EXTRA_LAG_MICROS;
}

bool HostClock::surelyWithin(std::int64_t from, std::int64_t until) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    // The coarse time and the latest the precise one can be both fall in the minute
    // converted last, so its offset to local time holds for either.
    const std::int64_t earliest = std::int64_t{ts.tv_sec} * MICROS_PER_SECOND + ts.tv_nsec / NANOS_PER_MICRO;
    const std::int64_t latest = earliest + coarseLag_;
    const std::int64_t minuteMicros = SECONDS_PER_MINUTE * MICROS_PER_SECOND;
    if (floorDiv(earliest, minuteMicros) != convertedMinute_ || floorDiv(latest, minuteMicros) != convertedMinute_)
        return Clock::surelyWithin(from, until);
    const std::int64_t offset = localOffset_ * MICROS_PER_SECOND;
    return earliest + offset >= from && latest + offset < until;
}

VirtualClock::VirtualClock(const DateTime& start) : now_(toLocalMicros(start)) {}

void VirtualClock::advance(std::int64_t micros) {
    now_ += micros;
    // A hook may register another one; run the ones present when time moved.
    const auto hooks = hooks_;
    for (const auto& hook : hooks) hook(now_);
}

void VirtualClock::alarmAt(std::int64_t micros) {
    // Set again and again while time stands still (a wait of no length): kept once.
    if (micros > now_ && std::find(alarms_.begin(), alarms_.end(), micros) == alarms_.end()) alarms_.push_back(micros);
}

std::int64_t VirtualClock::nextAlarm() {
    std::erase_if(alarms_, [this](std::int64_t t) { return t <= now_; });
    std::int64_t next = NO_ALARM;
    for (std::int64_t t : alarms_) next = std::min(next, t);
    return next;
}

Clock& clock() { return *installed(); }

void setClock(std::unique_ptr<Clock> c) {
    installed() = c ? std::move(c) : std::make_unique<HostClock>();
}

VirtualClock& useVirtualClock(const DateTime& t) {
    auto fresh = std::make_unique<VirtualClock>(t);
    VirtualClock& ref = *fresh;
    setClock(std::move(fresh));
    return ref;
}

DateTime now() { return fromLocalMicros(clock().nowMicros()); }

namespace {

std::int64_t monotonicMicros(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::int64_t{ts.tv_sec} * MICROS_PER_SECOND + ts.tv_nsec / NANOS_PER_MICRO;
}

}  // namespace

std::int64_t steadyMicros() { return monotonicMicros(CLOCK_MONOTONIC_COARSE); }

std::int64_t exactSteadyMicros() { return monotonicMicros(CLOCK_MONOTONIC); }

}  // namespace platform
