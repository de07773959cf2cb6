#include <gtest/gtest.h>

#include <utility>

#include "platform/host/clock.h"
#include "util/datetime.h"

namespace {

using platform::DateTime;

class DateTimeTest : public ::testing::Test {
protected:
    platform::VirtualClock& at(const DateTime& t) { return platform::useVirtualClock(t); }
    void TearDown() override { platform::setClock(nullptr); }
};

TEST_F(DateTimeTest, TimeOfDay) {
    at({2024, 1, 7, 9, 5, 7, 50});
    EXPECT_EQ(timeString(), "09:05");
    EXPECT_DOUBLE_EQ(secondsSinceMidnight(), 32707.5);

    at({2024, 1, 7, 23, 59, 59, 99});
    EXPECT_EQ(timeString(), "23:59");
    EXPECT_DOUBLE_EQ(secondsSinceMidnight(), 86399.99);

    at({2024, 1, 8, 0, 0, 0, 0});
    EXPECT_EQ(timeString(), "00:00");
    EXPECT_EQ(secondsSinceMidnight(), 0.0);
}

TEST_F(DateTimeTest, TimeOfDayInHundredths) {
    const std::pair<DateTime, long> cases[] = {
        {{2024, 1, 7, 9, 5, 7, 50}, 3'270'750},
        {{2024, 1, 7, 23, 59, 59, 99}, 8'639'999},
        {{2024, 1, 8, 0, 0, 0, 0}, 0},
        {{2024, 1, 8, 0, 0, 0, 1}, 1},
    };
    for (const auto& [when, hundredths] : cases) {
        at(when);
        EXPECT_EQ(hundredthsSinceMidnight(), hundredths);
    }
}

TEST_F(DateTimeTest, DateTexts) {
    struct Case {
        DateTime when;
        const char* date;
        const char* yymmdd;
    };
    const Case cases[] = {
        {{2024, 1, 7, 12, 0, 0, 0}, "01-07-24", "240107"},
        {{1999, 12, 31, 12, 0, 0, 0}, "12-31-99", "991231"},
        {{2000, 1, 1, 12, 0, 0, 0}, "01-01-00", "000101"},
        {{1988, 8, 28, 12, 0, 0, 0}, "08-28-88", "880828"},
    };
    for (const auto& c : cases) {
        at(c.when);
        EXPECT_EQ(dateString(), c.date);
        EXPECT_EQ(yymmddString(), c.yymmdd);
    }
}

TEST(TwoDigits, LeadingZeroAndHundredsLost) {
    const std::pair<int, const char*> cases[] = {{0, "00"}, {5, "05"}, {42, "42"}, {99, "99"}, {123, "23"}, {100, "00"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(twoDigits(value), text) << value;
}

TEST(YymmddToDateString, MovesTheFieldsAroundTheTemplate) {
    const std::pair<const char*, const char*> cases[] = {
        {"240107", "01-07-24"},
        {"991231", "12-31-99"},
        {"24010799", "01-07-24"},  // beyond the sixth character ignored
        {"2401", "01-  -24"},
        {"2", "  -  -2 "},
        {"", "  -  -  "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(yymmddToDateString(in), out) << in;
}

TEST_F(DateTimeTest, DelayWaitsItsTimeWithoutOvershooting) {
    auto& clk = at({2024, 1, 7, 12, 0, 0, 0});
    const auto before = clk.nowMicros();
    delayMs(250);
    const auto waited = clk.nowMicros() - before;
    // The clock reads in hundredths and the delay stops once past its end.
    EXPECT_GE(waited, 250'000);
    EXPECT_LE(waited, 260'000);
}

TEST_F(DateTimeTest, DelayEndsAtMidnight) {
    auto& clk = at({2024, 1, 7, 23, 59, 59, 0});
    const auto before = clk.nowMicros();
    delayMs(2000);
    const DateTime t = platform::now();
    EXPECT_EQ(t.day, 8);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_LT(clk.nowMicros() - before, 1'100'000);
}

TEST_F(DateTimeTest, GiveUpTimeSliceLetsTheVirtualClockMove) {
    auto& clk = at({2024, 1, 7, 12, 0, 0, 0});
    const auto before = clk.nowMicros();
    giveUpTimeSlice();
    EXPECT_GT(clk.nowMicros(), before);
}

}  // namespace
