#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "local/console.h"
#include "platform/dos/runtime.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"
#include "util/heap_string.h"

namespace {

class HeapStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshMachine();
        inUseBefore_ = platform::heapInUse();
    }
    void TearDown() override {
        releaseHeapString(s);
        EXPECT_EQ(platform::heapInUse(), inUseBefore_) << "a block was lost or freed twice";
        freshMachine();
    }

    HeapString s;
    std::size_t inUseBefore_ = 0;
};

TEST_F(HeapStringTest, BlockHoldsLengthTextAndGuard) {
    setHeapString(s, "PCB");
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(s.view(), "PCB");
    EXPECT_EQ(platform::heapInUse(), inUseBefore_ + 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.block), 5), std::string("\x03PCB\x03"));

    setHeapString(s, "");
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(s.view(), "");
    EXPECT_EQ(platform::heapInUse(), inUseBefore_ + 2);  // the old block went first
}

TEST_F(HeapStringTest, TextIsCutTo255) {
    setHeapString(s, std::string(300, 'x'));
    EXPECT_EQ(s.view(), std::string(255, 'x'));
    EXPECT_EQ(s.block[256], 255);
}

TEST_F(HeapStringTest, NewValueMayComeFromTheOldBlock) {
    setHeapString(s, "HARBOR LIGHTS");
    setHeapString(s, s.view().substr(7));
    EXPECT_EQ(s.view(), "LIGHTS");
    appendHeapString(s, s.view());
    EXPECT_EQ(s.view(), "LIGHTSLIGHTS");
}

TEST_F(HeapStringTest, AppendStartsFromNullAndCutsAt255) {
    appendHeapString(s, "Harbor");
    EXPECT_EQ(s.view(), "Harbor");
    appendHeapString(s, " Lights");
    EXPECT_EQ(s.view(), "Harbor Lights");
    appendHeapString(s, std::string(300, '!'));
    EXPECT_EQ(s.view(), "Harbor Lights" + std::string(255 - 13, '!'));
}

TEST_F(HeapStringTest, ReleaseOfNullDoesNothingTwice) {
    releaseHeapString(s);
    releaseHeapString(s);
    EXPECT_TRUE(s.isNull());

    setHeapString(s, "once");
    releaseHeapString(s);
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(platform::heapInUse(), inUseBefore_);
    releaseHeapString(s);
    EXPECT_TRUE(s.isNull());
}

TEST_F(HeapStringTest, HeapExhaustionIsRunTimeError203) {
    platform::setHeapLimit(platform::heapInUse() + 10);
    try {
        setHeapString(s, std::string(20, 'x'));
        FAIL() << "allocation beyond the limit returned";
    } catch (const platform::ProcessExit& e) {
        EXPECT_EQ(e.code, platform::RTE_HEAP_OVERFLOW);
    }
    EXPECT_TRUE(s.isNull());
}

TEST_F(HeapStringTest, CorruptedGuardIsReportedAndNothingFreed) {
    freshMachine();
    initConsole();
    setHeapString(s, "ABC");
    s.block[4] = 9;  // a stray write past the text
    const std::size_t inUse = platform::heapInUse();
    const int bellsBefore = platform::screen().bellCount();

    try {
        releaseHeapString(s);
        FAIL() << "release of a corrupted block returned";
    } catch (const platform::ProcessExit&) {
    }
    EXPECT_EQ(platform::exitCode(), platform::RTE_DIVISION_BY_ZERO);
    EXPECT_EQ(rowTrimmed(0), "release: [ABC] 9");
    EXPECT_EQ(platform::screen().bellCount() - bellsBefore, 4);  // one before, three after
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(platform::heapInUse(), inUse);

    s.block[4] = 3;  // mend it so the fixture can free it
}

}  // namespace
