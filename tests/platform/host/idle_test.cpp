#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host/clock.h"
#include "platform/host/idle.h"

namespace {

std::string events;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    void put(char c) const { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
};

// Takes the byte that woke it and notes it with the context's letter.
void onReadable(void* context, short revents) {
    int fd = static_cast<const Pipe*>(context)->readEnd();
    char c = 0;
    if (revents & POLLIN) {
        EXPECT_EQ(::read(fd, &c, 1), 1);
    }
    events += "read:";
    events += c;
    events += ' ';
}

void hookOne() { events += "hook1 "; }
void hookTwo() { events += "hook2 "; }
void window() { events += "window "; }

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetIdle();
        platform::interruptWindow = nullptr;
        events.clear();
    }
    void TearDown() override {
        platform::resetIdle();
        platform::interruptWindow = nullptr;
        platform::setClock(nullptr);
    }
};

TEST_F(IdleTest, VirtualClockMovesOnByTheBound) {
    auto& clock = platform::useVirtualClock();
    const std::int64_t start = clock.nowMicros();
    platform::releaseTimeSlice(40);
    EXPECT_EQ(clock.nowMicros(), start + 40'000);
    platform::releaseTimeSlice();
    EXPECT_EQ(clock.nowMicros(), start + 40'000 + platform::TIME_SLICE_MS * 1'000);
    platform::releaseTimeSlice(0);
    EXPECT_EQ(clock.nowMicros(), start + 40'000 + platform::TIME_SLICE_MS * 1'000);
}

TEST_F(IdleTest, ReadySourceThenHooksThenInterruptWindow) {
    platform::useVirtualClock();
    Pipe p;
    platform::addPollSource(p.readEnd(), POLLIN, onReadable, &p);
    platform::addIdleHook(hookOne);
    platform::addIdleHook(hookTwo);
    platform::addIdleHook(hookOne);  // once is enough
    platform::interruptWindow = window;

    p.put('x');
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "read:x hook1 hook2 window ");

    // Nothing ready: only the hooks and the window.
    events.clear();
    platform::removeIdleHook(hookOne);
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "hook2 window ");

    // A removed source is not polled any more.
    events.clear();
    platform::removePollSource(p.readEnd());
    p.put('y');
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "hook2 window ");
}

Pipe* second = nullptr;

void removesSecond(void* context, short revents) {
    onReadable(context, revents);
    platform::removePollSource(second->readEnd());
}

TEST_F(IdleTest, SourceRemovedByAnEarlierCallbackIsNotCalled) {
    platform::useVirtualClock();
    Pipe first, other;
    second = &other;
    platform::addPollSource(first.readEnd(), POLLIN, removesSecond, &first);
    platform::addPollSource(other.readEnd(), POLLIN, onReadable, &other);
    first.put('a');
    other.put('b');
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "read:a ");
}

TEST_F(IdleTest, ReadyDescriptorWakesHostClockReleaseEarly) {
    platform::setClock(nullptr);
    Pipe p;
    platform::addPollSource(p.readEnd(), POLLIN, onReadable, &p);
    p.put('k');
    const auto start = std::chrono::steady_clock::now();
    platform::releaseTimeSlice(20'000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(events, "read:k ");
    // Far less than the bound: the descriptor ended the wait, not the timeout.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

void ignoreSignal(int) {}

TEST_F(IdleTest, SignalDoesNotCutTheHostClockWaitShort) {
    platform::setClock(nullptr);
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = ignoreSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: poll() sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    Pipe p;
    platform::addPollSource(p.readEnd(), POLLIN, onReadable, &p);
    const pthread_t waiter = pthread_self();
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        p.put('s');
    });
    platform::releaseTimeSlice(20'000);
    other.join();
    sigaction(SIGUSR1, &old, nullptr);
    // Woken by the byte, after the signal came and went.
    EXPECT_EQ(events, "read:s ");
}

}  // namespace
