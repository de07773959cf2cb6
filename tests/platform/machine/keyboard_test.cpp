#include "platform/machine/keyboard.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/host/clock.h"
#include "platform/host/console/console_backend.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"

namespace {

// A terminal whose key arrives on a given poll, and that counts its redraws.
class ScriptedBackend : public platform::ConsoleBackend {
public:
    struct Counters {
        int polls = 0;
        int presents = 0;
    };
    ScriptedBackend(Counters& counters, int keyOnPoll) : counters_(counters), keyOnPoll_(keyOnPoll) {}
    void present(const platform::ScreenModel&) override { ++counters_.presents; }
    void pollInput(platform::KeyboardBuffer& keys) override {
        if (++counters_.polls == keyOnPoll_) keys.push(0, 0x3B);  // F1
    }

private:
    Counters& counters_;
    int keyOnPoll_;
};

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { resetConsoleMachine(); }
    void TearDown() override {
        resetConsoleMachine();
        platform::setClock(nullptr);
    }
};

TEST_F(KeyboardTest, KeysComeOutInOrderAndAFullBufferDropsTheRest) {
    auto& keys = platform::keyboard();
    keys.pushText("ab");
    keys.push(0, 0x44);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.peek().ch, 'a');
    EXPECT_EQ(keys.pop().ch, 'a');
    EXPECT_EQ(keys.pop().ch, 'b');
    const platform::KeyEvent f10 = keys.pop();
    EXPECT_EQ(f10.ch, 0);
    EXPECT_EQ(f10.scan, 0x44);
    EXPECT_FALSE(keys.available());

    for (std::size_t i = 0; i < platform::KeyboardBuffer::CAPACITY + 10; ++i)
        keys.push(static_cast<std::uint8_t>('0' + i % 10));
    EXPECT_EQ(keys.size(), platform::KeyboardBuffer::CAPACITY);
    EXPECT_EQ(keys.pop().ch, '0');
}

TEST_F(KeyboardTest, KeyTestPollsTheTerminalFirst) {
    ScriptedBackend::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedBackend>(counters, 2));
    EXPECT_FALSE(platform::biosKeyAvailable());
    EXPECT_TRUE(platform::biosKeyAvailable());
    EXPECT_EQ(counters.polls, 2);
    EXPECT_EQ(platform::keyboard().peek().scan, 0x3B);  // tested, not taken
}

TEST_F(KeyboardTest, WaitKeyReleasesTheTimeSliceUntilAKeyComes) {
    platform::useVirtualClock();
    ScriptedBackend::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedBackend>(counters, 5));
    const platform::KeyEvent key = platform::biosWaitKey();
    EXPECT_EQ(key.ch, 0);
    EXPECT_EQ(key.scan, 0x3B);
    EXPECT_GE(counters.polls, 5);
    EXPECT_FALSE(platform::keyboard().available());
}

TEST_F(KeyboardTest, PresentDrawsOnlyWhenTheScreenChanged) {
    ScriptedBackend::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedBackend>(counters, 0));
    platform::presentScreen();  // a new terminal draws once
    EXPECT_EQ(counters.presents, 1);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 1);
    platform::biosWriteCharAttr('x', 0x07);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 2);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 2);
    platform::screen().reset();
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 3);
}

}  // namespace
