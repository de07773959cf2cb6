// The two serial drivers on the machine model: a test wire on the COM port, the
// UART and the interrupt controller as the door sees them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/input.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "io_fixture.h"
#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/port_io.h"
#include "platform/platform.h"
#include "state/hooks.h"
#include "test_wire.h"
#include "util/heap_string.h"

namespace {

constexpr std::uint16_t COM1_BASE = 0x3F8;
constexpr std::uint16_t COM2_BASE = 0x2F8;
constexpr std::uint8_t COM1_VECTOR = 0x0C;
constexpr std::uint8_t COM2_VECTOR = 0x0B;
constexpr std::uint8_t IRQ4_BIT = 0x10;
constexpr std::uint8_t IRQ3_BIT = 0x08;
constexpr std::uint16_t PIC_MASK_PORT = 0x21;
constexpr std::uint16_t IER_OFFSET = 1;
constexpr std::uint16_t MCR_OFFSET = 4;
constexpr std::uint8_t IER_NONE = 0x00;
constexpr std::uint8_t IER_RX_AND_THRE = 0x03;
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_OUT2 = 0x08;
constexpr std::uint16_t NO_UART = 0xFFFF;
constexpr std::int16_t LINE_COUNT_ABORTED = 2000;
constexpr auto RING_FULL = static_cast<std::int16_t>(RING_SIZE);

bool ringHolds(const RingBuffer& r, std::uint8_t b) {
    std::size_t pos = static_cast<std::size_t>(r.nextOut);
    for (int i = 0; i < r.count; ++i) {
        if (r.data[pos] == b) return true;
        pos = pos >= RING_SIZE ? 1 : pos + 1;
    }
    return false;
}

// The last n bytes queued in the ring, oldest first.
std::string ringTail(const RingBuffer& r, std::size_t n) {
    std::string tail;
    std::size_t pos = static_cast<std::size_t>(r.nextIn);
    for (std::size_t i = 0; i < n; ++i) {
        pos = pos <= 1 ? RING_SIZE : pos - 1;
        tail.insert(tail.begin(), static_cast<char>(r.data[pos]));
    }
    return tail;
}

class InterruptDriverTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        hooks.abortOutput = abortOutput;
    }

    // A remote caller on a fresh wire and UART, the port opened as start-up opens
    // it; a port opened before is closed first, as shutdown would.
    static TestWire& caller(bool bios = false, std::int16_t comPortIndex = 0) {
        closePort();
        platform::resetMachine();
        g.host.localCaller = false;
        g.host.comPortIndex = comPortIndex;
        TestWire& w = attachTestWire(comPortIndex == 1 ? 1 : 0);
        g.io.useBios = bios;
        openPort();
        return w;
    }

    // Each time slice is an interrupt window.
    static void idle(int slices = 4) {
        for (int i = 0; i < slices; ++i) giveUpTimeSlice();
    }

    // Everything the caller sent, as the driver hands it out.
    static std::string receiveAll(TestWire& w) {
        std::string got;
        for (int quiet = 0, i = 0; quiet < 3 && i < 10000; ++i) {
            giveUpTimeSlice();
            bool any = false;
            while (charAvailable()) {
                got.push_back(static_cast<char>(readChar()));
                any = true;
            }
            quiet = (any || w.waiting() > 0) ? 0 : quiet + 1;
        }
        return got;
    }

    // Until the UART has taken everything the wire holds.
    static void drain(TestWire& w) {
        for (int i = 0; w.waiting() > 0 && i < 10000; ++i) giveUpTimeSlice();
        idle(2);
    }

    // Fills txRing to `count` with 'a' while the wire takes nothing; returns how
    // many were written (one may sit in the UART already).
    static std::size_t fillTxRing(TestWire& w, std::int16_t count) {
        w.setSendCapacity(0);
        std::size_t written = 0;
        while (g.io.txRing.count < count) {
            const auto n = static_cast<std::size_t>(std::min<int>(255, count - g.io.txRing.count));
            writeString(std::string(n, 'a'));
            written += n;
        }
        return written;
    }

    static std::uint8_t uart(std::uint16_t base, std::uint16_t offset) {
        return platform::inPort(static_cast<std::uint16_t>(base + offset));
    }
};

// --- opening and closing the UART ---------------------------------------------

TEST_F(InterruptDriverTest, OpenInstallsAndConnectsCloseRestoresAndLeavesDtr) {
    struct Layout {
        std::int16_t comPortIndex;
        std::uint16_t base;
        std::uint8_t vector;
        std::uint8_t irqBit;
    };
    // -1 (no port) takes COM1's addresses.
    const Layout layouts[] = {
        {0, COM1_BASE, COM1_VECTOR, IRQ4_BIT},
        {-1, COM1_BASE, COM1_VECTOR, IRQ4_BIT},
        {1, COM2_BASE, COM2_VECTOR, IRQ3_BIT},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.comPortIndex);
        const platform::InterruptHandler before = platform::getInterruptVector(l.vector);
        const std::uint8_t maskBefore = platform::inPort(PIC_MASK_PORT);

        TestWire& w = caller(false, l.comPortIndex);
        EXPECT_EQ(g.io.uartBase, l.base);
        EXPECT_NE(platform::getInterruptVector(l.vector), before);
        EXPECT_EQ(g.io.savedVector, before);
        EXPECT_EQ(platform::inPort(PIC_MASK_PORT), maskBefore & ~l.irqBit);
        EXPECT_EQ(uart(l.base, IER_OFFSET), IER_RX_AND_THRE);
        EXPECT_NE(uart(l.base, MCR_OFFSET) & MCR_OUT2, 0);
        EXPECT_TRUE(w.dtr());
        EXPECT_TRUE(w.rts());

        closePort();
        EXPECT_TRUE(g.io.useBios);
        EXPECT_EQ(platform::getInterruptVector(l.vector), before);
        EXPECT_EQ(g.io.savedVector, nullptr);
        EXPECT_EQ(platform::inPort(PIC_MASK_PORT), maskBefore | l.irqBit);
        EXPECT_EQ(uart(l.base, IER_OFFSET), IER_NONE);
        EXPECT_EQ(uart(l.base, MCR_OFFSET) & MCR_OUT2, 0);
        EXPECT_NE(uart(l.base, MCR_OFFSET) & MCR_DTR, 0);  // hanging up is lowerDtr's
        EXPECT_TRUE(w.dtr());
    }
}

TEST_F(InterruptDriverTest, ClosePortSwitchesToTheBiosDriverWithNothingToClose) {
    struct Case {
        const char* name;
        bool selected;
    };
    for (const Case c : {Case{"no port address", false}, Case{"address but no handler", true}}) {
        SCOPED_TRACE(c.name);
        if (c.selected) selectPort(0);
        g.io.useBios = false;
        const platform::InterruptHandler vector = platform::getInterruptVector(COM1_VECTOR);
        const std::uint8_t mask = platform::inPort(PIC_MASK_PORT);
        const double start = elapsed();
        closePort();
        EXPECT_TRUE(g.io.useBios);
        EXPECT_EQ(platform::getInterruptVector(COM1_VECTOR), vector);
        EXPECT_EQ(platform::inPort(PIC_MASK_PORT), mask);
        EXPECT_EQ(elapsed(), start);  // no flush, no settling delay
    }
}

TEST_F(InterruptDriverTest, PortWithoutAnAddressIsLeftToTheBiosService) {
    TestWire& w = attachTestWire(0);
    g.host.localCaller = false;
    g.host.comPortIndex = 5;
    g.io.useBios = false;
    const platform::InterruptHandler com1 = platform::getInterruptVector(COM1_VECTOR);
    const platform::InterruptHandler com2 = platform::getInterruptVector(COM2_VECTOR);
    openPort();
    EXPECT_TRUE(g.io.useBios);
    EXPECT_EQ(g.io.uartBase, NO_UART);
    EXPECT_EQ(g.io.savedVector, nullptr);
    EXPECT_EQ(platform::getInterruptVector(COM1_VECTOR), com1);
    EXPECT_EQ(platform::getInterruptVector(COM2_VECTOR), com2);
    EXPECT_FALSE(w.dtr());  // no UART to raise it on
}

TEST_F(InterruptDriverTest, DtrHangsUpTheWireUnderEitherDriver) {
    for (const bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "interrupt");
        TestWire& w = caller(bios);
        EXPECT_TRUE(carrierDetect());
        lowerDtr();
        EXPECT_FALSE(w.dtr());
        EXPECT_TRUE(w.rts());
        EXPECT_FALSE(carrierDetect());
        raiseDtr();
        EXPECT_TRUE(w.dtr());
    }
}

// --- sending ------------------------------------------------------------------

TEST_F(InterruptDriverTest, QueuedTextLeavesByInterruptsWithinOneTimeSlice) {
    TestWire& w = caller();
    const std::string text(255, 't');
    writeString(text);
    giveUpTimeSlice();
    EXPECT_EQ(w.sent().size() + w.queued(), text.size());
    idle();
    EXPECT_EQ(sent(), text);
    EXPECT_EQ(g.io.txRing.count, 0);
    EXPECT_FALSE(g.io.txActive);
}

TEST_F(InterruptDriverTest, CtrlSPausesOutputAndTheNextByteResumesWithoutBeingAKey) {
    for (const char resume : {'x', '\x13', '\x0b', '\xe3', '\xff'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<std::uint8_t>(resume)));
        TestWire& w = caller();
        w.deliver("\x13");
        idle();
        writeString("hello");
        idle();
        EXPECT_EQ(sent(), "");
        w.deliver(std::string(1, resume));
        idle();
        EXPECT_EQ(sent(), "hello");
        EXPECT_FALSE(charAvailable());
        EXPECT_TRUE(g.io.typeAhead.empty());  // a resuming Ctrl-K does not abort
    }
}

// On a host descriptor too: a caller's Ctrl-S reaches the UART while the door only
// sends (a long display to a caller who reads as fast), not once the door waits.
TEST_F(InterruptDriverTest, CtrlSOnASocketPausesOutputThatNeverWaits) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string error;
    auto wire = platform::openWire("fd:" + std::to_string(fds[0]), error);
    ASSERT_TRUE(wire) << error;
    closePort();
    platform::resetMachine();
    g.host.localCaller = false;
    g.host.comPortIndex = 0;
    platform::attachWire(0, std::move(wire));
    g.io.useBios = false;
    openPort();
    writeString("Line 1");  // the wire has looked for the caller's bytes: none yet
    ASSERT_EQ(::write(fds[1], "\x13", 1), 1);
    // Well inside what the socket holds unread, so the door never has to wait.
    constexpr std::size_t DISPLAY_BYTES = 32 * 1024;
    std::size_t written = 0;
    while (!g.io.outputPaused && written < DISPLAY_BYTES) {
        writeString(std::string(255, 'x'));
        written += 255;
    }
    EXPECT_TRUE(g.io.outputPaused) << written << " bytes went out past the caller's Ctrl-S";
    ::close(fds[1]);
}

TEST_F(InterruptDriverTest, WriteWaitsForRoomForTheWholeTextThenQueuesItAtOnce) {
    TestWire& w = caller();
    const std::size_t filler = fillTxRing(w, RING_FULL - 100);
    at(1.0, [&w] { w.setSendCapacity(50); });

    struct Seen {
        std::size_t room;
        bool textQueued;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    auto waiting = std::make_shared<bool>(true);
    clock_->onAdvance([seen, waiting](std::int64_t) {
        if (!*waiting) return;
        seen->push_back({RING_SIZE - static_cast<std::size_t>(g.io.txRing.count), ringHolds(g.io.txRing, 'Z')});
    });
    writeString(std::string(200, 'Z'));
    *waiting = false;

    EXPECT_GE(elapsed(), 1.0);
    bool sawRoomForPart = false;
    for (const Seen& s : *seen) {
        EXPECT_FALSE(s.textQueued) << "room " << s.room;
        if (s.room > 100 && s.room < 200) sawRoomForPart = true;
    }
    EXPECT_TRUE(sawRoomForPart);
    EXPECT_EQ(ringTail(g.io.txRing, 200), std::string(200, 'Z'));

    w.setSendCapacity(4096);
    flushOutput();
    EXPECT_EQ(sent(), std::string(filler, 'a') + std::string(200, 'Z'));
}

TEST_F(InterruptDriverTest, WriteWaitingForRoomEndsWhenNobodyIsThere) {
    struct Case {
        const char* name;
        bool hangsUp;
        bool local;
        bool queued;
    };
    // A local caller's queue never drains.
    const Case cases[] = {
        {"paused, then hung up: resumes, waits, queues", true, false, true},
        {"nothing drains: the text is dropped", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = caller();
        fillTxRing(w, RING_FULL - 100);
        w.deliver("\x13");
        idle();
        w.setSendCapacity(4096);  // the queue stays full: the caller paused it
        idle();
        ASSERT_TRUE(g.io.outputPaused);
        if (c.hangsUp) w.setCarrier(false);
        g.host.localCaller = c.local;
        writeString(std::string(200, 'Z'));
        EXPECT_FALSE(g.io.outputPaused);
        idle();
        const bool reached = ringHolds(g.io.txRing, 'Z') || sent().find('Z') != std::string::npos;
        EXPECT_EQ(reached, c.queued);
        g.host.localCaller = false;
    }
}

TEST_F(InterruptDriverTest, FlushWithTheCallerPausedGivesUpFiveSecondsAfterTheLastByteLeft) {
    TestWire& w = caller();
    w.setSendCapacity(1);  // about one byte a time slice
    writeString(std::string(200, 'x'));
    at(2.0, [&w] { w.deliver("\x13"); });
    flushOutput();
    EXPECT_NEAR(elapsed(), 7.0, 0.2);
    EXPECT_TRUE(carrierDetect());
    EXPECT_GT(g.io.txRing.count, 0);  // what remains stays queued
    EXPECT_GT(sent().size(), 0u);
}

TEST_F(InterruptDriverTest, LostCarrierResumesPausedOutput) {
    struct Case {
        const char* name;
        void (*sees)();
    };
    const Case cases[] = {
        {"readChar", [] { EXPECT_EQ(readChar(), CARRIER_LOST_KEY); }},
        {"flushOutput", [] { flushOutput(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire& w = caller();
        w.deliver("\x13");
        idle();
        writeString("held");
        idle();
        ASSERT_EQ(sent(), "");
        w.setCarrier(false);
        c.sees();
        idle();
        EXPECT_EQ(sent(), "held");
    }
}

// --- receiving ----------------------------------------------------------------

TEST_F(InterruptDriverTest, WhatEachDriverDelivers) {
    struct Case {
        const char* name;
        bool bios;
        bool sevenBit;
        std::string received;
        std::string delivered;
    };
    const Case cases[] = {
        {"E3h never delivered by the interrupt driver", false, false, "a\xe3" "b", "ab"},
        {"E3h delivered by the BIOS driver", true, false, "a\xe3" "b", "a\xe3" "b"},
        {"Ctrl-K not delivered by the interrupt driver", false, false, "a\x0b" "b", "ab"},
        {"Ctrl-K delivered as 11 by the BIOS driver", true, false, "a\x0b" "b", "a\x0b" "b"},
        {"seven-bit link under the interrupt driver", false, true, "\xe9", "\x69"},
        {"seven-bit link under the BIOS driver", true, true, "\xe9", "\xe9"},
        {"eight-bit link under the interrupt driver", false, false, "\xe9", "\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.host.sevenBitLink = c.sevenBit;
        TestWire& w = caller(c.bios);
        w.deliver(c.received);
        EXPECT_EQ(receiveAll(w), c.delivered);
    }
}

TEST_F(InterruptDriverTest, CallersCtrlKEmptiesThePendingOutput) {
    TestWire& w = caller();
    w.setSendCapacity(0);
    writeString("pending output");
    ASSERT_GT(g.io.txRing.count, 0);
    w.deliver("\x0b");
    idle();
    EXPECT_EQ(g.io.txRing.count, 0);
    EXPECT_EQ(g.io.lineCounter, LINE_COUNT_ABORTED);
    EXPECT_EQ(g.io.typeAhead, "\r");
    EXPECT_FALSE(charAvailable());
    w.setSendCapacity(4096);
    idle();
    EXPECT_LE(sent().size(), 1u);  // at most the byte the UART held already
}

TEST_F(InterruptDriverTest, BiosDriverLeavesCtrlKToTheInputPath) {
    TestWire& w = caller(true);
    w.deliver("\x0b");
    EXPECT_EQ(readChar(), 0x0B);
    EXPECT_EQ(g.io.lineCounter, 0);
    EXPECT_TRUE(g.io.typeAhead.empty());
}

TEST_F(InterruptDriverTest, The3001stUnreadByteIsLost) {
    TestWire& w = caller();
    std::string bytes;
    for (std::size_t i = 0; i < RING_SIZE; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    w.deliver(bytes + "!");
    drain(w);
    EXPECT_EQ(g.io.rxRing.count, RING_FULL);
    std::string got;
    while (g.io.rxRing.count > 0) got.push_back(static_cast<char>(readChar()));
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(charAvailable());
}

TEST_F(InterruptDriverTest, ReadCharWaitsByGivingUpTheTimeSlice) {
    for (const bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "interrupt");
        TestWire& w = caller(bios);
        const double due = elapsed() + 1.0;
        at(due, [&w] { w.deliver("k"); });
        EXPECT_EQ(readChar(), 'k');
        EXPECT_GE(elapsed(), due);
    }
}

TEST_F(InterruptDriverTest, LostCarrierGivesTheCarrierLostKeyAfterWhatWasReceived) {
    for (const bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "interrupt");
        TestWire& w = caller(bios);
        w.deliver("k");
        for (int i = 0; i < 20 && !charAvailable(); ++i) giveUpTimeSlice();
        w.setCarrier(false);
        EXPECT_FALSE(carrierDetect());
        EXPECT_EQ(readChar(), 'k');
        EXPECT_EQ(readChar(), CARRIER_LOST_KEY);
    }
}

// --- while getKey waits -------------------------------------------------------

TEST_F(InterruptDriverTest, CtrlSIsAKeyWhileGetKeyWaits) {
    TestWire& w = caller();
    w.deliver("\x13");
    EXPECT_EQ(getKey(), 0x13);
    EXPECT_FALSE(g.io.outputPaused);
}

TEST_F(InterruptDriverTest, FFhPausesOutputWhileGetKeyWaits) {
    TestWire& w = caller();
    at(1.0, [&w] { w.deliver("\xff"); });
    at(2.0, [] { platform::keyboard().push('L'); });
    EXPECT_EQ(getKey(), 'L');
    writeString("after");
    idle();
    EXPECT_EQ(sent(), "");
    w.deliver("q");
    idle();
    EXPECT_EQ(sent(), "after");
    EXPECT_FALSE(charAvailable());
}

TEST_F(InterruptDriverTest, GetKeyEndsTheCallWhenTheCarrierStaysAway) {
    for (const bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "interrupt");
        g.session.hangupRequested = false;
        TestWire& w = caller(bios);
        w.setCarrier(false);
        const double start = elapsed();
        EXPECT_EQ(getKey(), CARRIER_LOST_KEY);
        EXPECT_TRUE(g.session.hangupRequested);
        EXPECT_NEAR(elapsed() - start, 2.0, 0.1);
    }
}

TEST_F(InterruptDriverTest, GoOffHookUnderEitherDriver) {
    setHeapString(g.host.pcbDat.offHookCommand, "ATH1M0");
    for (const bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "interrupt");
        TestWire& w = caller(bios);
        lowerDtr();  // shutdown hangs up before it takes the modem off hook
        const double start = elapsed();
        goOffHook();
        EXPECT_EQ(sent(), "\r\n\r\n\rATH1M0\r");
        EXPECT_FALSE(w.dtr());
        EXPECT_TRUE(w.rts());
        EXPECT_NEAR(elapsed() - start, 5.0, 0.2);
    }
}

}  // namespace
