// One source of time for the whole program. The host clock reads the system's local
// time; the virtual clock, for tests, stands still until the program waits, and
// then moves on by the time it waits, so long pauses cost no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

struct DateTime {
    int year = 1988, month = 8, day = 28;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Local time in microseconds since 1970-01-01 00:00 local time.
std::int64_t toLocalMicros(const DateTime& t);
DateTime fromLocalMicros(std::int64_t micros);

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMicros() = 0;
    virtual bool isVirtual() const = 0;
    // True only when the time is surely in [from, until): for a check that knows
    // nothing it watches can change before `until`. May answer false near the
    // bounds; what it costs is the point, so the host looks at a coarser clock.
    virtual bool surelyWithin(std::int64_t from, std::int64_t until) {
        const std::int64_t now = nowMicros();
        return now >= from && now < until;
    }
};

class HostClock : public Clock {
public:
    std::int64_t nowMicros() override;
    bool isVirtual() const override { return false; }
    bool surelyWithin(std::int64_t from, std::int64_t until) override;

private:
    // Local time moves off UTC only at the start of a minute (every zone's offset
    // has been whole minutes since 1972): the conversion is made once per minute,
    // not at every read, nor at every wake of a door that wakes once a second.
    std::int64_t convertedMinute_ = INT64_MIN;  // UTC
    std::int64_t localOffset_ = 0;              // local minus UTC, in seconds
    // How far the coarse time may lag the precise one, asked of the host once.
    std::int64_t coarseLag_ = coarseLagMicros();

    static std::int64_t coarseLagMicros();
};

class VirtualClock : public Clock {
public:
    explicit VirtualClock(const DateTime& start = DateTime{});
    std::int64_t nowMicros() override { return now_; }
    bool isVirtual() const override { return true; }
    void set(const DateTime& t) { now_ = toLocalMicros(t); }
    // Moves time on and gives each hook the new time (scripted input arrives so).
    void advance(std::int64_t micros);
    void onAdvance(std::function<void(std::int64_t)> hook) { hooks_.push_back(std::move(hook)); }
    // A moment a test has something scheduled for: no wait sleeps past it, so its
    // hook sees the clock reach it exactly.
    void alarmAt(std::int64_t micros);
    // The earliest alarm still ahead, or NO_ALARM; those reached are forgotten.
    static constexpr std::int64_t NO_ALARM = INT64_MAX;
    std::int64_t nextAlarm();

private:
    std::int64_t now_;
    std::vector<std::function<void(std::int64_t)>> hooks_;
    std::vector<std::int64_t> alarms_;
};

Clock& clock();
// Installs a clock; nullptr restores the host clock.
void setClock(std::unique_ptr<Clock> c);
// Installs and returns a fresh virtual clock starting at t.
VirtualClock& useVirtualClock(const DateTime& t = DateTime{});

DateTime now();

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};
// now()'s time fields alone, without working out the date: the waits and the
// time-limit checks want no more.
TimeOfDay timeOfDayNow();

// The host's monotonic time in microseconds, whichever clock is installed: for
// rates of the host's own work, never for the door's time of day. It moves on at
// the host's tick (a few milliseconds), which costs a fraction of a precise read:
// the sysop's terminal asks for it before every line of a display.
std::int64_t steadyMicros();
// The same time read to the microsecond, for a bound that must hold to the
// millisecond (a wait cut short by a signal goes on for what is left).
std::int64_t exactSteadyMicros();

}  // namespace platform
