#include "platform/machine/uart8250.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine/pic8259.h"
#include "test_wire.h"

namespace {

using namespace platform;

constexpr int IRQ = 4;
constexpr std::uint8_t IRQ_BIT = 1u << IRQ;

class UartTest : public ::testing::Test {
protected:
    void SetUp() override {
        uart.connectIrq(&controller, IRQ);
        uart.attach(&wire);
        uart.read(UART_MSR);  // forget the carrier's arrival
    }

    std::string readAll() {
        std::string got;
        while (uart.read(UART_LSR) & LSR_DATA_READY) got.push_back(static_cast<char>(uart.read(UART_RBR)));
        return got;
    }

    Pic8259 controller;
    Uart8250 uart;
    TestWire wire;
};

TEST_F(UartTest, PowersUpEmptyQuietAndAsTheHostLeftIt) {
    Uart8250 fresh;
    EXPECT_EQ(fresh.read(UART_LSR), LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY);
    EXPECT_EQ(fresh.read(UART_IIR), IIR_NONE);
    EXPECT_EQ(fresh.read(UART_IER), 0);
    EXPECT_EQ(fresh.read(UART_MCR), 0);
    EXPECT_EQ(fresh.read(UART_MSR), 0);  // no wire: no carrier, no modem at all
    EXPECT_EQ(fresh.read(UART_LCR), UART_HOST_LCR);
    EXPECT_EQ(fresh.divisor(), UART_HOST_DIVISOR);
}

TEST_F(UartTest, DlabSwitchesOffsetsZeroAndOneToTheDivisor) {
    uart.write(UART_IER, IER_RECEIVED_DATA);
    uart.write(UART_LCR, LCR_DLAB | LCR_WORD_8_BITS);
    uart.write(UART_DLL, 0x30);
    uart.write(UART_DLM, 0x01);
    EXPECT_EQ(uart.read(UART_DLL), 0x30);
    EXPECT_EQ(uart.read(UART_DLM), 0x01);
    EXPECT_EQ(uart.divisor(), 0x0130);
    EXPECT_EQ(wire.queued(), 0u);  // the DLL write sent nothing

    uart.write(UART_LCR, LCR_WORD_8_BITS);
    EXPECT_EQ(uart.read(UART_IER), IER_RECEIVED_DATA);
    uart.write(UART_THR, 'x');
    EXPECT_EQ(wire.queued(), 1u);
    EXPECT_EQ(uart.divisor(), 0x0130);
}

TEST_F(UartTest, ScratchRegisterKeepsWhatIsWritten) {
    uart.write(UART_SCR, 0x5A);
    EXPECT_EQ(uart.read(UART_SCR), 0x5A);
}

TEST_F(UartTest, RbrTakesOneByteAtATimeAndLosesNone) {
    wire.deliver("abc");
    uart.service();
    uart.service();
    EXPECT_EQ(uart.read(UART_LSR) & LSR_DATA_READY, LSR_DATA_READY);
    EXPECT_EQ(wire.waiting(), 2u);  // only one is in the UART; the rest waits in the wire

    EXPECT_EQ(uart.read(UART_RBR), 'a');
    EXPECT_EQ(wire.waiting(), 1u);  // the read made room, and the next came in
    EXPECT_EQ(readAll(), "bc");
    EXPECT_EQ(uart.read(UART_LSR) & (LSR_DATA_READY | LSR_OVERRUN), 0);
}

TEST_F(UartTest, LineStatusReadFetchesTheWiresByte) {
    wire.deliver("k");
    EXPECT_EQ(uart.read(UART_LSR) & LSR_DATA_READY, LSR_DATA_READY);
    EXPECT_EQ(uart.read(UART_RBR), 'k');
    EXPECT_EQ(uart.read(UART_LSR) & LSR_DATA_READY, 0);
}

TEST_F(UartTest, ThrWaitsWhileTheWireIsFull) {
    wire.setSendCapacity(2);
    uart.write(UART_THR, 'x');
    uart.write(UART_THR, 'y');
    EXPECT_EQ(uart.read(UART_LSR) & LSR_THR_EMPTY, LSR_THR_EMPTY);
    uart.write(UART_THR, 'z');
    uart.service();
    EXPECT_EQ(uart.read(UART_LSR) & (LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY), 0);
    EXPECT_EQ(wire.queued(), 2u);

    wire.flush();
    EXPECT_EQ(wire.sent(), "xy");
    EXPECT_EQ(uart.read(UART_LSR) & LSR_THR_EMPTY, LSR_THR_EMPTY);
    wire.flush();
    EXPECT_EQ(wire.sent(), "xyz");
}

TEST_F(UartTest, WithoutCarrierOrWireTheByteIsDropped) {
    struct Case {
        const char* name;
        bool attached;
        bool carrier;
        std::size_t capacity;
        std::size_t queued;  // what reached the wire's buffer
    };
    const Case cases[] = {
        {"full wire without carrier", true, false, 0, 0},
        {"wire with room and no carrier", true, false, 8, 1},
        {"no wire", false, true, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire w;
        w.setCarrier(c.carrier);
        w.setSendCapacity(c.capacity);
        Uart8250 u;
        u.attach(c.attached ? &w : nullptr);
        u.write(UART_THR, 'x');
        EXPECT_EQ(u.read(UART_LSR) & LSR_THR_EMPTY, LSR_THR_EMPTY);
        EXPECT_EQ(w.queued(), c.queued);
    }
}

// Loopback gives every condition at once: two bytes written overrun the receiver,
// the transmitter is empty again, and OUT2 comes back as a carrier change.
void raiseAllFourConditions(Uart8250& u) {
    u.write(UART_MCR, MCR_LOOP | MCR_OUT2);
    u.write(UART_THR, 'a');
    u.write(UART_THR, 'b');
}

TEST_F(UartTest, InterruptIdentificationFollowsThePriorities) {
    struct Case {
        std::uint8_t enabled;
        std::uint8_t id;
    };
    const Case cases[] = {
        {IER_BITS, IIR_LINE_STATUS},
        {IER_LINE_STATUS, IIR_LINE_STATUS},
        {IER_RECEIVED_DATA | IER_THR_EMPTY | IER_MODEM_STATUS, IIR_RECEIVED_DATA},
        {IER_THR_EMPTY | IER_MODEM_STATUS, IIR_THR_EMPTY},
        {IER_MODEM_STATUS, IIR_MODEM_STATUS},
        {0, IIR_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IER " << int{c.enabled});
        Uart8250 u;
        raiseAllFourConditions(u);
        u.write(UART_IER, c.enabled);
        EXPECT_EQ(u.read(UART_IIR), c.id);
    }
}

TEST_F(UartTest, EachInterruptIsClearedTheWayTheChipClearsIt) {
    Uart8250 u;
    raiseAllFourConditions(u);
    u.write(UART_IER, IER_BITS);
    EXPECT_EQ(u.read(UART_IIR), IIR_LINE_STATUS);
    EXPECT_EQ(u.read(UART_LSR) & LSR_OVERRUN, LSR_OVERRUN);
    EXPECT_EQ(u.read(UART_IIR), IIR_RECEIVED_DATA);
    EXPECT_EQ(u.read(UART_RBR), 'b');  // the overrun destroyed 'a'
    EXPECT_EQ(u.read(UART_IIR), IIR_THR_EMPTY);
    EXPECT_EQ(u.read(UART_IIR), IIR_MODEM_STATUS);  // reading IIR took THRE away
    EXPECT_EQ(u.read(UART_MSR) & MSR_DELTA_DCD, MSR_DELTA_DCD);
    EXPECT_EQ(u.read(UART_IIR), IIR_NONE);
}

TEST_F(UartTest, ThrWriteClearsTheTransmitterInterruptUntilThrEmptiesAgain) {
    wire.setSendCapacity(1);
    uart.write(UART_IER, IER_THR_EMPTY);  // turned on with THR empty: raised at once
    EXPECT_EQ(uart.read(UART_IIR), IIR_THR_EMPTY);
    EXPECT_EQ(uart.read(UART_IIR), IIR_NONE);

    uart.write(UART_THR, 'x');  // taken by the wire: empty again, raised again
    EXPECT_EQ(uart.read(UART_IIR), IIR_THR_EMPTY);
    uart.write(UART_THR, 'y');  // the wire is full: held
    uart.service();
    EXPECT_EQ(uart.read(UART_IIR), IIR_NONE);
    wire.flush();
    uart.service();
    EXPECT_EQ(uart.read(UART_IIR), IIR_THR_EMPTY);
    wire.flush();
    EXPECT_EQ(wire.sent(), "xy");
}

TEST_F(UartTest, IrqLineNeedsAnEnabledConditionAndOut2) {
    wire.deliver("a");
    uart.service();
    EXPECT_FALSE(uart.irqLine());  // nothing enabled
    uart.write(UART_IER, IER_RECEIVED_DATA);
    EXPECT_TRUE(uart.interruptPending());
    EXPECT_FALSE(uart.irqLine());  // OUT2 closes the gate
    uart.write(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(uart.irqLine());
    EXPECT_EQ(controller.irr() & IRQ_BIT, IRQ_BIT);

    uart.read(UART_RBR);
    EXPECT_FALSE(uart.irqLine());
    EXPECT_EQ(controller.irr() & IRQ_BIT, 0);
}

TEST_F(UartTest, ModemControlDrivesTheWiresLines) {
    uart.write(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(wire.dtr());
    EXPECT_TRUE(wire.rts());
    EXPECT_EQ(uart.read(UART_MCR), MCR_DTR | MCR_RTS);
    EXPECT_EQ(uart.read(UART_MSR) & MSR_DCD, MSR_DCD);

    uart.write(UART_MCR, MCR_RTS);  // DTR low hangs up
    EXPECT_FALSE(wire.dtr());
    EXPECT_TRUE(wire.rts());
    EXPECT_EQ(uart.read(UART_MSR) & (MSR_DCD | MSR_DELTA_DCD), MSR_DELTA_DCD);
}

TEST_F(UartTest, AttachingDoesNotHangUpTheCall) {
    TestWire w;
    w.setDtr(true);
    Uart8250 u;  // DTR reads low after power-up
    u.attach(&w);
    u.write(UART_MCR, MCR_OUT2);
    EXPECT_TRUE(w.carrier());
    EXPECT_EQ(u.read(UART_MSR) & MSR_DCD, MSR_DCD);
}

TEST_F(UartTest, ModemStatusComesFromTheWire) {
    struct Case {
        const char* name;
        bool attached;
        bool carrier;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"carrier", true, true, MSR_DCD | MSR_DSR | MSR_CTS},
        {"no carrier", true, false, MSR_DSR | MSR_CTS},
        {"no wire", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWire w;
        w.setCarrier(c.carrier);
        Uart8250 u;
        u.attach(c.attached ? &w : nullptr);
        u.read(UART_MSR);
        EXPECT_EQ(u.read(UART_MSR), c.status);
    }
}

TEST_F(UartTest, CarrierChangesSetTheDeltaUntilRead) {
    uart.write(UART_IER, IER_MODEM_STATUS);
    wire.setCarrier(false);
    uart.service();
    EXPECT_EQ(uart.read(UART_IIR), IIR_MODEM_STATUS);
    EXPECT_EQ(uart.read(UART_MSR), MSR_DELTA_DCD | MSR_DSR | MSR_CTS);
    EXPECT_EQ(uart.read(UART_MSR), MSR_DSR | MSR_CTS);
    EXPECT_EQ(uart.read(UART_IIR), IIR_NONE);
}

TEST_F(UartTest, LoopbackKeepsTheWireOutOfIt) {
    uart.write(UART_MCR, MCR_DTR);
    wire.deliver("w");
    uart.write(UART_MCR, MCR_LOOP | MCR_RTS | MCR_OUT1);
    EXPECT_FALSE(wire.dtr());  // the outputs are forced inactive
    uart.write(UART_THR, 'L');
    EXPECT_EQ(uart.read(UART_RBR), 'L');
    EXPECT_EQ(wire.queued(), 0u);
    EXPECT_EQ(wire.waiting(), 1u);
    EXPECT_EQ(uart.read(UART_MSR) & (MSR_CTS | MSR_RING | MSR_DSR | MSR_DCD), MSR_CTS | MSR_RING);
}

// A run of THR writes goes as single writes after LSR would: in order, while the
// line takes each byte at once and no other enabled condition is pending.
TEST_F(UartTest, HoldingRunStopsWhereASingleWriteWouldHaveToWait) {
    struct Case {
        const char* what;
        std::size_t room;       // the wire's send buffer
        std::uint8_t ier;
        const char* received;   // waiting on the wire before the run
        std::uint8_t lcr;
        std::size_t expectSent;
    };
    const Case cases[] = {
        {"a free line takes the run", 4096, 0, "", LCR_WORD_8_BITS, 10},
        {"a full line stops it", 4, 0, "", LCR_WORD_8_BITS, 4},
        {"a received byte without its interrupt does not", 4096, IER_THR_EMPTY, "k", LCR_WORD_8_BITS, 10},
        {"a received byte with its interrupt goes first", 4096, IER_RECEIVED_DATA | IER_THR_EMPTY, "k",
         LCR_WORD_8_BITS, 0},
        {"DLAB makes offset 0 the divisor", 4096, 0, "", LCR_DLAB | LCR_WORD_8_BITS, 0},
    };
    const std::string text = "0123456789";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Uart8250 fresh;
        TestWire line;
        fresh.attach(&line);
        line.setSendCapacity(c.room);
        line.deliver(c.received);
        fresh.write(UART_IER, c.ier);
        fresh.write(UART_LCR, c.lcr);
        const std::size_t sent =
            fresh.writeHoldingRun(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        EXPECT_EQ(sent, c.expectSent);
        line.flush();
        EXPECT_EQ(line.sent(), text.substr(0, c.expectSent));
        fresh.write(UART_LCR, LCR_WORD_8_BITS);
        if (sent != 0) {
            EXPECT_EQ(fresh.read(UART_LSR) & (LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY),
                      LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY);
            if (c.ier & IER_THR_EMPTY) {
                EXPECT_EQ(fresh.read(UART_IIR), IIR_THR_EMPTY);
            }
        }
        if (c.expectSent == 0 && *c.received) {
            EXPECT_EQ(fresh.read(UART_IIR), IIR_RECEIVED_DATA);
        }
    }
}

TEST_F(UartTest, LoopbackTakesNoRun) {
    uart.write(UART_MCR, MCR_LOOP);
    const std::uint8_t bytes[] = {'a', 'b'};
    EXPECT_EQ(uart.writeHoldingRun(bytes, sizeof bytes), 0u);
    EXPECT_EQ(wire.queued(), 0u);
}

}  // namespace
