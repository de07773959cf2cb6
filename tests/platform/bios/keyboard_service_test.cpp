#include "platform/bios/keyboard_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "fresh_machine.h"
#include "platform/host/clock.h"
#include "scripted_console.h"

namespace {

class KeyboardServiceTest : public ::testing::Test {
protected:
    void SetUp() override { freshMachine(); }
    void TearDown() override {
        freshMachine();
        platform::setClock(nullptr);
    }
};

TEST_F(KeyboardServiceTest, KeyTestPollsTheTerminalFirst) {
    ScriptedConsole::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedConsole>(counters, 2));
    EXPECT_FALSE(platform::biosKeyAvailable());
    EXPECT_TRUE(platform::biosKeyAvailable());
    EXPECT_EQ(counters.polls, 2);
    EXPECT_EQ(platform::keyboard().peek().scan, ScriptedConsole::F1_SCAN);  // tested, not taken
}

TEST_F(KeyboardServiceTest, WaitKeyReleasesTheTimeSliceUntilAKeyComes) {
    platform::useVirtualClock();
    ScriptedConsole::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedConsole>(counters, 5));
    const platform::KeyEvent key = platform::biosWaitKey();
    EXPECT_EQ(key.ch, 0);
    EXPECT_EQ(key.scan, ScriptedConsole::F1_SCAN);
    EXPECT_GE(counters.polls, 5);
    EXPECT_FALSE(platform::keyboard().available());
}

}  // namespace
