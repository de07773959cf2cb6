#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/host/clock.h"

namespace {

using platform::DateTime;

constexpr std::int64_t SECOND = 1'000'000;
constexpr std::int64_t DAY = 86'400 * SECOND;

bool sameTime(const DateTime& a, const DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.hundredths == b.hundredths;
}

TEST(LocalMicros, CivilDatesToDaysSince1970) {
    struct Case {
        DateTime t;
        std::int64_t micros;
    };
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 2, 0, 0, 0, 0}, DAY},
        {{1969, 12, 31, 23, 59, 59, 99}, -10'000},
        {{2000, 1, 1, 0, 0, 0, 0}, 10'957 * DAY},          // 30 years with 7 leap days
        {{2000, 3, 1, 0, 0, 0, 0}, (10'957 + 31 + 29) * DAY},  // 2000 is a leap year
        {{2100, 3, 1, 0, 0, 0, 0}, 47'541 * DAY},            // 2100 is not
        {{2024, 1, 7, 9, 5, 7, 50}, 19'729 * DAY + 32'707 * SECOND + 500'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::toLocalMicros(c.t), c.micros) << c.t.year << "-" << c.t.month << "-" << c.t.day;
        EXPECT_TRUE(sameTime(platform::fromLocalMicros(c.micros), c.t)) << c.micros;
    }
}

TEST(LocalMicros, CalendarEdges) {
    // The day after 28 February: 29 February only in leap years.
    const std::pair<DateTime, DateTime> nextDay[] = {
        {{2024, 2, 28}, {2024, 2, 29}}, {{2023, 2, 28}, {2023, 3, 1}}, {{1900, 2, 28}, {1900, 3, 1}},
        {{2000, 2, 28}, {2000, 2, 29}}, {{1999, 12, 31}, {2000, 1, 1}},
    };
    for (const auto& [day, next] : nextDay) {
        DateTime d = day, n = next;
        d.hour = n.hour = 0;
        EXPECT_TRUE(sameTime(platform::fromLocalMicros(platform::toLocalMicros(d) + DAY), n))
            << day.year << "-" << day.month << "-" << day.day;
    }
    // Below a hundredth is cut, not rounded; before 1970 floors toward the earlier day.
    EXPECT_TRUE(sameTime(platform::fromLocalMicros(9'999), DateTime{1970, 1, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(sameTime(platform::fromLocalMicros(-1), DateTime{1969, 12, 31, 23, 59, 59, 99}));
}

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setClock(nullptr); }
};

TEST_F(ClockTest, VirtualClockStandsStillUntilAdvanced) {
    auto& clk = platform::useVirtualClock({2024, 1, 7, 23, 59, 59, 90});
    EXPECT_TRUE(platform::clock().isVirtual());
    EXPECT_EQ(&platform::clock(), &clk);
    EXPECT_TRUE(sameTime(platform::now(), DateTime{2024, 1, 7, 23, 59, 59, 90}));
    EXPECT_TRUE(sameTime(platform::now(), DateTime{2024, 1, 7, 23, 59, 59, 90}));

    clk.advance(100'000);
    EXPECT_TRUE(sameTime(platform::now(), DateTime{2024, 1, 8, 0, 0, 0, 0}));

    clk.set({1999, 12, 31, 12, 0, 0, 0});
    EXPECT_TRUE(sameTime(platform::now(), DateTime{1999, 12, 31, 12, 0, 0, 0}));
}

TEST_F(ClockTest, AdvanceGivesEveryHookTheNewTime) {
    auto& clk = platform::useVirtualClock({2024, 1, 7, 12, 0, 0, 0});
    const std::int64_t start = clk.nowMicros();
    std::vector<std::int64_t> seen;
    clk.onAdvance([&](std::int64_t t) { seen.push_back(t); });
    clk.onAdvance([&](std::int64_t t) { seen.push_back(t - start); });
    clk.advance(50'000);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{start + 50'000, 50'000}));
}

TEST_F(ClockTest, HookMayRegisterAnotherDuringAdvance) {
    auto& clk = platform::useVirtualClock();
    int outer = 0, inner = 0;
    clk.onAdvance([&](std::int64_t) {
        if (outer++ == 0) clk.onAdvance([&](std::int64_t) { ++inner; });
    });
    clk.advance(1);
    EXPECT_EQ(inner, 0);  // joins from the next advance on
    clk.advance(1);
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 1);
}

TEST_F(ClockTest, FreshVirtualClockAndHostClockRestored) {
    auto& first = platform::useVirtualClock({2024, 1, 7});
    first.onAdvance([](std::int64_t) { FAIL() << "hook of a replaced clock ran"; });
    auto& second = platform::useVirtualClock({2025, 6, 1});
    second.advance(1);
    EXPECT_EQ(platform::now().year, 2025);

    platform::setClock(nullptr);
    EXPECT_FALSE(platform::clock().isVirtual());
}

TEST_F(ClockTest, HostClockReadsTheSystemsLocalTime) {
    platform::setClock(nullptr);
    const std::time_t before = std::time(nullptr);
    const std::int64_t host = platform::clock().nowMicros();
    std::tm local{};
    localtime_r(&before, &local);
    const DateTime expected{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec, 0};
    const std::int64_t diff = host - platform::toLocalMicros(expected);
    EXPECT_GE(diff, 0);
    EXPECT_LT(diff, 2 * SECOND);
}

// "Surely within" may be unsure near a bound, never wrong: the host answers from
// its coarse clock, the virtual clock exactly.
TEST_F(ClockTest, SurelyWithinIsNeverWrong) {
    constexpr std::int64_t MINUTE = 60 * SECOND;
    platform::setClock(nullptr);
    std::int64_t now = platform::clock().nowMicros();
    EXPECT_TRUE(platform::clock().surelyWithin(now - 10 * MINUTE, now + 10 * MINUTE));
    EXPECT_FALSE(platform::clock().surelyWithin(now + 10 * MINUTE, now + 20 * MINUTE));
    EXPECT_FALSE(platform::clock().surelyWithin(now - 20 * MINUTE, now - 10 * MINUTE));
    now = platform::clock().nowMicros();
    EXPECT_FALSE(platform::clock().surelyWithin(now - 10 * MINUTE, now + 1)) << "the precise time may be past";

    auto& clk = platform::useVirtualClock({2024, 1, 7, 12, 0, 0, 0});
    now = clk.nowMicros();
    EXPECT_TRUE(clk.surelyWithin(now, now + 1));
    EXPECT_FALSE(clk.surelyWithin(now + 1, now + 2));
    EXPECT_FALSE(clk.surelyWithin(now - 1, now));
}

}  // namespace
