#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fresh_machine.h"
#include "local/console.h"
#include "platform/dos/runtime.h"
#include "screen_helpers.h"

namespace {

using platform::CodeAddress;
using platform::ExitProc;

// What the exit handlers saw, in the order they ran.
std::string trail;
int codeSeen = -1;
CodeAddress addressSeen;

ExitProc savedA = nullptr;
ExitProc savedB = nullptr;
ExitProc savedC = nullptr;

void note(char who) {
    trail += who;
    trail += std::to_string(platform::exitCode());
    trail += ' ';
}

void handlerA() {
    platform::setExitProc(savedA);
    note('A');
}
void handlerB() {
    platform::setExitProc(savedB);
    note('B');
}
void handlerC() {
    platform::setExitProc(savedC);
    note('C');
}
// Passes on first, then ends the process again, as the door's fatal path does.
void rehaltingB() {
    platform::setExitProc(savedB);
    note('B');
    platform::halt(99);
    trail += "unreachable ";
}
// Takes the failure over, as the door's exit hook does.
void takingHandler() {
    codeSeen = platform::exitCode();
    addressSeen = platform::errorAddress();
    platform::clearErrorAddress();
}
// Looks at the failure and leaves it pending.
void watchingHandler() {
    codeSeen = platform::exitCode();
    addressSeen = platform::errorAddress();
}

void install(ExitProc proc, ExitProc& saved) {
    saved = platform::exitProc();
    platform::setExitProc(proc);
}

// Runs body and gives the exit code it ended the process with (-1: it returned).
template <typename Body>
int exitCodeOf(Body body) {
    try {
        body();
    } catch (const platform::ProcessExit& e) {
        return e.code;
    }
    return -1;
}

[[gnu::noinline]] void failHere(std::uint16_t n) {
    platform::runError(n);
}
// A body of its own, so an optimising build cannot fold it into failHere.
[[gnu::noinline]] void failThere(std::uint16_t n) {
    volatile std::uint16_t number = n;
    platform::runError(number);
}

std::string hex4(std::uint16_t w) {
    char s[5];
    std::snprintf(s, sizeof s, "%04X", w);
    return s;
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshMachine();
        trail.clear();
        codeSeen = -1;
        addressSeen = CodeAddress{};
    }
    void TearDown() override { freshMachine(); }
};

TEST_F(RuntimeTest, ExitChainRunsNewestHandlerFirstAndEachPassesOn) {
    install(handlerA, savedA);
    install(handlerB, savedB);
    install(handlerC, savedC);
    EXPECT_EQ(exitCodeOf([] { platform::halt(7); }), 7);
    EXPECT_EQ(trail, "C7 B7 A7 ");
    EXPECT_EQ(platform::exitProc(), nullptr);
}

TEST_F(RuntimeTest, HaltInsideHandlerSetsNewCodeAndChainContinues) {
    install(handlerA, savedA);
    install(rehaltingB, savedB);
    install(handlerC, savedC);
    EXPECT_EQ(exitCodeOf([] { platform::halt(0); }), 99);
    EXPECT_EQ(trail, "C0 B0 A99 ");
}

TEST_F(RuntimeTest, RunErrorCarriesNumberAndCallersAddress) {
    install(takingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { failHere(2); }), 2);
    EXPECT_EQ(codeSeen, 2);
    const CodeAddress here = addressSeen;
    EXPECT_FALSE(here.isNull());

    // The same place gives the same address; another place another one.
    install(takingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { failHere(5); }), 5);
    EXPECT_EQ(addressSeen.segment, here.segment);
    EXPECT_EQ(addressSeen.offset, here.offset);

    install(takingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { failThere(5); }), 5);
    EXPECT_FALSE(addressSeen.segment == here.segment && addressSeen.offset == here.offset);
}

TEST_F(RuntimeTest, UnhandledFailureIsReportedOnTheConsole) {
    freshMachine();
    initConsole();
    install(watchingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { failHere(3); }), 3);
    const std::string expected =
        "Runtime error 3 at " + hex4(addressSeen.segment) + ":" + hex4(addressSeen.offset) + ".";
    bool found = false;
    for (int r = 0; r < 25; ++r) found = found || rowTrimmed(r) == expected;
    EXPECT_TRUE(found) << "expected a row " << expected;
}

TEST_F(RuntimeTest, HandledFailureAndOrderlyHaltWriteNothing) {
    freshMachine();
    initConsole();
    install(takingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { failHere(3); }), 3);
    EXPECT_EQ(exitCodeOf([] { platform::halt(0); }), 0);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rowTrimmed(r), "") << "row " << r;
}

TEST_F(RuntimeTest, HeapLimitGivesError203) {
    platform::setHeapLimit(1000);
    const std::size_t before = platform::heapInUse();
    void* a = platform::heapAlloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(platform::heapInUse(), before + 600);
    EXPECT_EQ(platform::maxAvail(), 400u - before);

    install(takingHandler, savedA);
    EXPECT_EQ(exitCodeOf([] { platform::heapAlloc(600); }), platform::RTE_HEAP_OVERFLOW);
    EXPECT_EQ(codeSeen, platform::RTE_HEAP_OVERFLOW);
    EXPECT_FALSE(addressSeen.isNull());
    EXPECT_EQ(platform::heapInUse(), before + 600);

    platform::heapFree(a, 600);
    EXPECT_EQ(platform::heapInUse(), before);
    void* b = platform::heapAlloc(1000 - before);
    EXPECT_NE(b, nullptr);
    platform::heapFree(b, 1000 - before);
}

int depthReached = 0;

// Each level holds a block of its own, so the stack grows by a known amount.
[[gnu::noinline]] int recurse(int depth, int limit) {
    platform::checkStack();
    volatile char block[512];
    block[0] = static_cast<char>(depth);
    depthReached = depth;
    if (depth >= limit) return block[0];
    return recurse(depth + 1, limit) + block[0];
}

TEST_F(RuntimeTest, StackBudgetGivesError202) {
    platform::setStackBudget(32 * 1024);
    install(takingHandler, savedA);

    // Well within the budget nothing happens.
    EXPECT_EQ(exitCodeOf([] { recurse(1, 8); }), -1);
    EXPECT_EQ(codeSeen, -1);

    // 512 bytes a level: the budget is spent after some 64 levels, long before 2000.
    EXPECT_EQ(exitCodeOf([] { recurse(1, 2000); }), platform::RTE_STACK_OVERFLOW);
    EXPECT_EQ(codeSeen, platform::RTE_STACK_OVERFLOW);
    EXPECT_FALSE(addressSeen.isNull());
    EXPECT_GT(depthReached, 8);
    EXPECT_LE(depthReached, 64);
}

}  // namespace
