#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/host/signals.h"
#include "platform/machine/cpu.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/port_io.h"
#include "platform/platform.h"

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

// Watches its pipe; takes the byte that woke it and notes it with the byte, and
// notes each release's end with its own name.
class PipeSource : public platform::PollSource {
public:
    PipeSource(const Pipe& pipe, char name) : pipe_(pipe), name_(name) {}
    void prepareWait(Watches& watches) override { watches[0] = {pipe_.readEnd(), POLLIN}; }
    void waitEnded(const Watches& watches) override {
        if (!(watches[0].revents & POLLIN)) return;
        char c = 0;
        EXPECT_EQ(::read(pipe_.readEnd(), &c, 1), 1);
        events += "read:";
        events += c;
        events += ' ';
        if (onRead) onRead();
    }
    void afterRelease() override {
        events += "after:";
        events += name_;
        events += ' ';
    }
    void (*onRead)() = nullptr;

private:
    const Pipe& pipe_;
    char name_;
};

// An interrupt pending at the controller shows where the release delivers it.
constexpr int TEST_IRQ = 4;
void testIrqHandler() {
    events += "irq ";
    platform::pic().setLine(TEST_IRQ, false);
    platform::outPort(platform::PIC_COMMAND_PORT, platform::PIC_EOI);
}
void raiseTestIrq() {
    platform::setInterruptVector(platform::PIC_BIOS_VECTOR_BASE + TEST_IRQ, testIrqHandler);
    platform::pic().writeData(static_cast<std::uint8_t>(platform::PIC_BIOS_MASK & ~(1u << TEST_IRQ)));
    platform::pic().setLine(TEST_IRQ, true);
}

class IdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetMachine();
        events.clear();
    }
    void TearDown() override {
        platform::resetMachine();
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

// A source that must be asked again by a given time.
class DueSource : public platform::PollSource {
public:
    void prepareWait(Watches&) override {}
    std::int64_t wakeBy(std::int64_t now) override { return dueIn < 0 ? platform::NO_WAKE : now + dueIn; }
    std::int64_t dueIn = -1;
};

TEST_F(IdleTest, VirtualClockStopsAtTheEarliestOfBoundSourceAndAlarm) {
    auto& clock = platform::useVirtualClock();
    DueSource source;
    platform::addPollSource(source);
    struct Case {
        int boundMs;
        std::int64_t sourceDueIn;  // -1: none
        std::int64_t alarmIn;      // -1: none
        std::int64_t moved;
    };
    const Case cases[] = {
        {1000, -1, -1, 1'000'000},
        {1000, 120'000, -1, 120'000},
        {1000, -1, 300'000, 300'000},
        {1000, 120'000, 300'000, 120'000},
        {1000, 400'000, 300'000, 300'000},
        {50, 400'000, 300'000, 50'000},
        {1000, 0, -1, 0},
        {1000, -1, -5, 1'000'000},  // an alarm already passed is no longer due
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boundMs << " " << c.sourceDueIn << " " << c.alarmIn);
        source.dueIn = c.sourceDueIn;
        const std::int64_t start = clock.nowMicros();
        if (c.alarmIn != -1) clock.alarmAt(start + c.alarmIn);
        platform::releaseTimeSlice(c.boundMs);
        EXPECT_EQ(clock.nowMicros() - start, c.moved);
        clock.advance(1'000'000'000);  // past every alarm set
    }
}

TEST_F(IdleTest, SourceDueSoonEndsTheHostClockWaitThen) {
    platform::setClock(nullptr);
    DueSource source;
    source.dueIn = 30'000;
    platform::addPollSource(source);
    const auto start = std::chrono::steady_clock::now();
    platform::releaseTimeSlice(20'000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(30));
    EXPECT_LT(waited, std::chrono::seconds(10));  // far less than the bound
}

TEST_F(IdleTest, ReadySourcesThenEverySourcesStepThenInterrupts) {
    platform::useVirtualClock();
    Pipe p, q;
    PipeSource first(p, 'P'), second(q, 'Q');
    platform::addPollSource(first);
    platform::addPollSource(second);
    platform::addPollSource(first);  // once is enough

    p.put('x');
    raiseTestIrq();
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "read:x after:P after:Q irq ");
    EXPECT_EQ(platform::watchedEvents(p.readEnd()), POLLIN);

    // Nothing ready: only each source's step.
    events.clear();
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "after:P after:Q ");

    // A removed source is neither waited on nor asked.
    events.clear();
    platform::removePollSource(first);
    p.put('y');
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "after:Q ");
    EXPECT_EQ(platform::watchedEvents(p.readEnd()), 0);
}

PipeSource* removable = nullptr;
void removeTheOther() { platform::removePollSource(*removable); }

TEST_F(IdleTest, SourceRemovedByAnEarlierOneIsNotAsked) {
    platform::useVirtualClock();
    Pipe p, q;
    PipeSource first(p, 'P'), second(q, 'Q');
    removable = &second;
    first.onRead = removeTheOther;
    platform::addPollSource(first);
    platform::addPollSource(second);
    p.put('a');
    q.put('b');
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "read:a after:P ");
}

TEST_F(IdleTest, ReadyDescriptorWakesHostClockReleaseEarly) {
    platform::setClock(nullptr);
    Pipe p;
    PipeSource source(p, 'P');
    platform::addPollSource(source);
    p.put('k');
    const auto start = std::chrono::steady_clock::now();
    platform::releaseTimeSlice(20'000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(events, "read:k after:P ");
    // Far less than the bound: the descriptor ended the wait, not the timeout.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

struct EndSignalsInstalled {
    EndSignalsInstalled() { platform::installEndSignals(); }
    ~EndSignalsInstalled() { platform::removeEndSignals(); }
};

void ignoreSignal(int) {}

TEST_F(IdleTest, SignalDoesNotCutTheHostClockWaitShort) {
    platform::setClock(nullptr);
    EndSignalsInstalled handlers;  // the door's own: they do not count this one
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = ignoreSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: poll() sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    Pipe p;
    PipeSource source(p, 'P');
    platform::addPollSource(source);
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
    EXPECT_EQ(events, "read:s after:P ");
}

// Sends the signal to this thread again and again until the wait is over, so that
// one comes during it whenever the wait began.
class SignalsUntilDone {
public:
    explicit SignalsUntilDone(int signal)
        : other_([this, signal, waiter = pthread_self()] {
              while (!done_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  if (!done_) pthread_kill(waiter, signal);
              }
          }) {}
    ~SignalsUntilDone() {
        done_ = true;
        other_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread other_;
};

TEST_F(IdleTest, SignalThatEndsTheCallCutsTheHostClockWaitShort) {
    platform::setClock(nullptr);
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        events.clear();
        EndSignalsInstalled handlers;
        Pipe p;
        PipeSource source(p, 'P');
        platform::addPollSource(source);
        const auto start = std::chrono::steady_clock::now();
        {
            SignalsUntilDone sender(signal);
            platform::releaseTimeSlice(20'000);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        platform::removePollSource(source);
        EXPECT_NE(platform::receivedEndSignal(), platform::EndSignal::None);
        // Nothing was ready; the release still ran to its end.
        EXPECT_EQ(events, "after:P ");
        EXPECT_LT(waited, std::chrono::seconds(10));
    }
}

// A source whose step comes before the interrupt window: the signal arrives there,
// and the handler that then runs waits itself.
class SignalInTheRelease : public platform::PollSource {
public:
    void prepareWait(Watches&) override {}
    void afterRelease() override {
        if (signal != 0) raise(std::exchange(signal, 0));
    }
    int signal = 0;
};

void waitingIrqHandler() {
    events += "irq ";
    platform::releaseTimeSlice(10);  // the interrupt flag is clear in here
    events += "irq-done ";
    platform::pic().setLine(TEST_IRQ, false);
    platform::outPort(platform::PIC_COMMAND_PORT, platform::PIC_EOI);
}

TEST_F(IdleTest, SignalAfterTheFirstWasTakenEndsAtTheNextReleaseOutsideHandlers) {
    platform::useVirtualClock();
    EndSignalsInstalled handlers;
    SignalInTheRelease source;
    platform::addPollSource(source);

    raise(SIGTERM);
    platform::releaseTimeSlice(10);  // one signal: an orderly end, no throw
    ASSERT_EQ(platform::takeEndSignal(), platform::EndSignal::Terminate);

    // The second comes during a release whose interrupt handler waits too.
    source.signal = SIGINT;
    raiseTestIrq();
    platform::setInterruptVector(platform::PIC_BIOS_VECTOR_BASE + TEST_IRQ, waitingIrqHandler);
    platform::releaseTimeSlice(10);
    EXPECT_EQ(events, "irq irq-done ");

    try {
        platform::releaseTimeSlice(10);
        ADD_FAILURE() << "no SignalEnd";
    } catch (const platform::SignalEnd& e) {
        EXPECT_EQ(e.signal, SIGINT);
    }
    EXPECT_NO_THROW(platform::releaseTimeSlice(10));  // thrown once
}

}  // namespace
