#include "platform/bios/serial_service.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/port_io.h"
#include "platform/platform.h"
#include "test_wire.h"

namespace {

using namespace platform;

class BiosSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        clock_ = &useVirtualClock();
        start_ = clock_->nowMicros();
    }
    void TearDown() override {
        resetMachine();
        setClock(nullptr);
    }
    std::int64_t elapsedMs() const { return (clock_->nowMicros() - start_) / 1000; }

    VirtualClock* clock_ = nullptr;
    std::int64_t start_ = 0;
};

TEST_F(BiosSerialTest, StatusIsTheLineAndModemStatusOfThatPort) {
    struct Case {
        std::int16_t port;
        int wireIndex;
    };
    const Case cases[] = {{0, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        resetMachine();
        TestWire& w = attachTestWire(c.wireIndex);
        EXPECT_EQ(biosSerialStatus(c.port).modem & MSR_DELTA_DCD, MSR_DELTA_DCD);  // carrier came
        SerialStatus s = biosSerialStatus(c.port);
        EXPECT_EQ(s.line, LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY);
        EXPECT_EQ(s.modem, MSR_DCD | MSR_DSR | MSR_CTS);
        w.deliver("a");
        EXPECT_EQ(biosSerialStatus(c.port).line & LINE_DATA_READY, LINE_DATA_READY);
        EXPECT_EQ(biosSerialStatus(1 - c.port).line & LINE_DATA_READY, 0);
        w.setCarrier(false);
        EXPECT_EQ(biosSerialStatus(c.port).modem & MODEM_CARRIER_DETECT, 0);
    }
}

TEST_F(BiosSerialTest, PortNumbersBeyondCom2HaveNoPort) {
    TestWire& com1 = attachTestWire(0);
    TestWire& com2 = attachTestWire(1);
    com1.deliver("a");
    com2.deliver("b");
    com1.setSendCapacity(0);  // a wait, were there one, would show as time passing
    for (std::int16_t port : {std::int16_t{-1}, std::int16_t{2}, std::int16_t{7}}) {
        SCOPED_TRACE(port);
        const SerialStatus s = biosSerialStatus(port);
        EXPECT_EQ(s.line, 0);
        EXPECT_EQ(s.modem, 0);
        EXPECT_EQ(biosSerialReceive(port), 0);
        biosSerialSend(port, 'x');
    }
    flushWires();
    EXPECT_EQ(com1.sent() + com2.sent(), "");
    EXPECT_EQ(com1.waiting() + com2.waiting(), 2u);
    EXPECT_EQ(elapsedMs(), 0);
}

TEST_F(BiosSerialTest, SendAndReceiveGoThroughTheUart) {
    TestWire& w = attachTestWire(1);
    biosSerialSend(1, 'h');
    biosSerialSend(1, 'i');
    EXPECT_EQ(w.queued(), 2u);
    flushWires();
    EXPECT_EQ(w.sent(), "hi");

    w.deliver("ok");
    EXPECT_EQ(biosSerialReceive(1), 'o');
    EXPECT_EQ(biosSerialReceive(1), 'k');
    EXPECT_EQ(biosSerialReceive(1), 0);  // nothing waits
    EXPECT_EQ(elapsedMs(), 0);
}

TEST_F(BiosSerialTest, SendWaitsForTheWireToTakeMore) {
    TestWire& w = attachTestWire(0);
    w.setSendCapacity(1);
    for (char c : std::string("abc")) biosSerialSend(0, static_cast<std::uint8_t>(c));
    // 'a' went to the wire, 'b' to THR; 'c' waited for a time slice to flush.
    EXPECT_GT(elapsedMs(), 0);
    EXPECT_LT(elapsedMs(), BIOS_SEND_TIMEOUT_MS);
    flushWires();
    inPort(COM1_BASE + UART_LSR);
    flushWires();
    EXPECT_EQ(w.sent(), "abc");
}

TEST_F(BiosSerialTest, StuckTransmitterCostsOneTimeout) {
    TestWire& w = attachTestWire(0);
    w.setSendCapacity(0);
    biosSerialSend(0, 'a');  // THR takes it
    EXPECT_EQ(elapsedMs(), 0);
    biosSerialSend(0, 'b');  // THR stays full: given up
    const std::int64_t afterTimeout = elapsedMs();
    EXPECT_GE(afterTimeout, BIOS_SEND_TIMEOUT_MS);
    EXPECT_LT(afterTimeout, 2 * BIOS_SEND_TIMEOUT_MS);
    biosSerialSend(0, 'c');  // still stuck: dropped at once
    EXPECT_EQ(elapsedMs(), afterTimeout);

    w.setSendCapacity(8);
    biosSerialSend(0, 'd');
    flushWires();
    EXPECT_EQ(w.sent(), "ad");
}

TEST_F(BiosSerialTest, NoCarrierNoWait) {
    TestWire& w = attachTestWire(0);
    w.setSendCapacity(0);
    w.setCarrier(false);
    for (char c : std::string("gone")) biosSerialSend(0, static_cast<std::uint8_t>(c));
    EXPECT_EQ(elapsedMs(), 0);
    EXPECT_EQ(w.queued(), 0u);
}

TEST_F(BiosSerialTest, StatusSeesTheHangUpOfDtrLow) {
    TestWire& w = attachTestWire(0);
    outPort(COM1_BASE + UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(w.dtr());
    EXPECT_NE(biosSerialStatus(0).modem & MODEM_CARRIER_DETECT, 0);
    outPort(COM1_BASE + UART_MCR, MCR_RTS);
    EXPECT_FALSE(w.carrier());  // DTR low hung the line up
    EXPECT_EQ(biosSerialStatus(0).modem & MODEM_CARRIER_DETECT, 0);
}

}  // namespace
