// The wires plugged into the COM ports: ownership, and each port's part in the
// time-slice release.
#include "platform/host/wire/wires.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/port_io.h"
#include "platform/machine/uart8250.h"
#include "platform/platform.h"
#include "test_wire.h"

namespace {

using namespace platform;

class PortLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        useVirtualClock();
    }
    void TearDown() override {
        resetMachine();
        setClock(nullptr);
    }
};

int wiresDestroyed = 0;
struct CountedWire : TestWire {
    ~CountedWire() override { ++wiresDestroyed; }
};

TEST_F(PortLinesTest, AttachedWiresAreReplacedAndDetached) {
    wiresDestroyed = 0;
    auto first = std::make_unique<CountedWire>();
    HostWire* firstPtr = first.get();
    attachWire(0, std::move(first));
    EXPECT_EQ(attachedWire(0), firstPtr);
    EXPECT_EQ(attachedWire(1), nullptr);
    EXPECT_EQ(attachedWire(2), nullptr);

    attachWire(0, std::make_unique<CountedWire>());
    EXPECT_EQ(wiresDestroyed, 1);
    EXPECT_NE(attachedWire(0), firstPtr);
    attachWire(1, std::make_unique<CountedWire>());
    detachWires();
    EXPECT_EQ(wiresDestroyed, 3);
    EXPECT_EQ(attachedWire(0), nullptr);
    EXPECT_EQ(attachedWire(1), nullptr);
}

TEST_F(PortLinesTest, TimeSliceFlushesWhatTheUartSent) {
    TestWire& w = attachTestWire(1);
    outPort(COM2_BASE + UART_THR, 'e');
    EXPECT_EQ(w.sent(), "");
    releaseTimeSlice(0);
    EXPECT_EQ(w.sent(), "e");
}

// A wire on real descriptors whose host may refuse to take more.
struct PolledWire : TestWire {
    PolledWire(int in, int out) : in_(in), out_(out) {}
    LineDescriptors descriptors() const override { return {in_, out_, queued() > 0, dcdAsked}; }
    bool dcdAsked = false;
    void flush() override {
        if (hostTakes) TestWire::flush();
    }
    bool hostTakes = true;
    int in_;
    int out_;
};

TEST_F(PortLinesTest, WireDescriptorsAreWaitedOnOnlyForWhatThePortCanUse) {
    struct Case {
        const char* name;
        bool rbrFull;
        bool pending;
        bool separateOutput;
        short inEvents;
        short outEvents;
    };
    const Case cases[] = {
        {"idle", false, false, false, POLLIN, 0},
        {"door not reading", true, false, false, 0, 0},
        {"output pending", false, true, false, POLLIN | POLLOUT, 0},
        {"output pending, door not reading", true, true, false, POLLOUT, 0},
        {"output pending on its own descriptor", false, true, true, POLLIN, POLLOUT},
        {"own output descriptor, nothing pending", false, false, true, POLLIN, 0},
    };
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMachine();
        auto owned = std::make_unique<PolledWire>(input[0], c.separateOutput ? output[1] : input[0]);
        PolledWire& w = *owned;
        attachWire(0, std::move(owned));
        if (c.rbrFull) {
            w.deliver("x");
            inPort(COM1_BASE + UART_LSR);
        }
        if (c.pending) {
            w.hostTakes = false;
            outPort(COM1_BASE + UART_THR, 'y');
        }
        releaseTimeSlice(0);
        EXPECT_EQ(watchedEvents(input[0]), c.inEvents);
        EXPECT_EQ(watchedEvents(output[1]), c.outEvents);
    }
    resetMachine();
    releaseTimeSlice(0);
    EXPECT_EQ(watchedEvents(input[0]), 0);
    EXPECT_EQ(watchedEvents(output[1]), 0);
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}

// Nothing shows a reader gone from an output of its own unless it is watched: with
// nothing to send, the wait would sleep its whole bound.
TEST_F(PortLinesTest, AnOwnOutputWhoseReaderWentEndsTheWait) {
    setClock(nullptr);
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    attachWire(0, std::make_unique<PolledWire>(input[0], output[1]));
    ::close(output[0]);
    const auto start = std::chrono::steady_clock::now();
    releaseTimeSlice(20'000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    detachWires();
    for (int fd : {input[0], input[1], output[1]}) ::close(fd);
}

// A modem's carrier shows on no descriptor: the wait wakes to look at it once a second.
TEST_F(PortLinesTest, ALineWhoseCarrierIsAskedForWakesTheWaitOnceASecond) {
    auto& clock = dynamic_cast<VirtualClock&>(platform::clock());
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        auto owned = std::make_unique<PolledWire>(input[0], input[0]);
        owned->dcdAsked = asked;
        attachWire(0, std::move(owned));
        const std::int64_t start = clock.nowMicros();
        releaseTimeSlice(60'000);
        EXPECT_EQ(clock.nowMicros() - start, asked ? 1'000'000 : 60'000'000);
    }
    detachWires();
    for (int fd : input) ::close(fd);
}

}  // namespace
