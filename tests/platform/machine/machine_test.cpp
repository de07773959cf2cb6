// The processor, the interrupt controller, port I/O and the UARTs together.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/idle.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/port_io.h"
#include "platform/machine/uart8250.h"
#include "platform/platform.h"
#include "test_wire.h"

namespace {

using namespace platform;

constexpr std::uint16_t UNUSED_PORT = 0x300;
constexpr std::uint8_t NO_DEVICE = 0xFF;
constexpr std::uint8_t IRQ3_BIT = 0x08;
constexpr std::uint8_t IRQ4_BIT = 0x10;
constexpr std::uint8_t VECTOR_IRQ3 = 0x0B;
constexpr std::uint8_t VECTOR_IRQ4 = 0x0C;
constexpr std::uint16_t COM1_ADDRESS = 0x3F8;
constexpr std::uint16_t COM2_ADDRESS = 0x2F8;

std::string trace;
bool flagInHandler = true;
int calls = 0;

void endInterrupt() { outPort(PIC_COMMAND_PORT, PIC_EOI); }

void recordIrq4() {
    ++calls;
    flagInHandler = interruptsEnabled();
    trace += "4 ";
    endInterrupt();
}
void recordIrq3() {
    ++calls;
    trace += "3 ";
    endInterrupt();
}
void recordWithoutEoi() { ++calls; }

void unmask(std::uint8_t bits) { outPort(PIC_DATA_PORT, static_cast<std::uint8_t>(inPort(PIC_DATA_PORT) & ~bits)); }

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        useVirtualClock();
        trace.clear();
        flagInHandler = true;
        calls = 0;
    }
    void TearDown() override {
        resetMachine();
        setClock(nullptr);
    }
    // A fresh request on an IRQ line: the controller latches rising edges.
    static void pulse(int irq) {
        pic().setLine(irq, false);
        pic().setLine(irq, true);
    }
};

TEST_F(MachineTest, PowersUpWithDefaultsEverywhere) {
    for (int v = 0; v < VECTOR_COUNT; ++v) EXPECT_NE(getInterruptVector(static_cast<std::uint8_t>(v)), nullptr) << v;
    EXPECT_TRUE(interruptsEnabled());
    EXPECT_EQ(inPort(PIC_DATA_PORT), PIC_BIOS_MASK);
    EXPECT_EQ(inPort(PIC_DATA_PORT) & (IRQ3_BIT | IRQ4_BIT), IRQ3_BIT | IRQ4_BIT);
    EXPECT_EQ(inPort(UNUSED_PORT), NO_DEVICE);
    outPort(UNUSED_PORT, 0);
    EXPECT_EQ(inPort(UNUSED_PORT), NO_DEVICE);
}

TEST_F(MachineTest, EveryWindowDeliversWithTheFlagClearInTheHandler) {
    struct Window {
        const char* name;
        bool fromFlagClear;
        void (*open)();
    };
    const Window windows[] = {
        {"enableInterrupts", true, [] { enableInterrupts(); }},
        {"port read", false, [] { inPort(UNUSED_PORT); }},
        {"port write", false, [] { outPort(UNUSED_PORT, 0); }},
        {"time slice", false, [] { releaseTimeSlice(0); }},
        {"delivery call", false, [] { interruptWindowNow(); }},
    };
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    unmask(IRQ4_BIT);
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        calls = 0;
        flagInHandler = true;
        if (w.fromFlagClear) disableInterrupts();
        pulse(4);
        EXPECT_EQ(calls, 0);  // a request alone is no window
        w.open();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(flagInHandler);
        EXPECT_TRUE(interruptsEnabled());
        EXPECT_EQ(pic().isr(), 0);
    }
}

TEST_F(MachineTest, NothingIsDeliveredWhileTheFlagIsClear) {
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    unmask(IRQ4_BIT);
    disableInterrupts();
    pulse(4);
    inPort(UNUSED_PORT);
    outPort(UNUSED_PORT, 0);
    releaseTimeSlice(0);
    interruptWindowNow();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(interruptsEnabled());
    enableInterrupts();
    EXPECT_EQ(calls, 1);
}

TEST_F(MachineTest, MaskedIrqWaitsForTheUnmask) {
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    pulse(4);
    interruptWindowNow();
    inPort(UNUSED_PORT);
    EXPECT_EQ(calls, 0);
    unmask(IRQ4_BIT);
    inPort(UNUSED_PORT);
    EXPECT_EQ(calls, 1);
}

TEST_F(MachineTest, NoSecondDeliveryBeforeTheEndOfInterrupt) {
    setInterruptVector(VECTOR_IRQ4, recordWithoutEoi);
    unmask(IRQ4_BIT);
    pulse(4);
    interruptWindowNow();
    pulse(4);
    interruptWindowNow();
    inPort(UNUSED_PORT);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pic().isr(), IRQ4_BIT);
    outPort(PIC_COMMAND_PORT, PIC_EOI);
    interruptWindowNow();
    EXPECT_EQ(calls, 2);
}

TEST_F(MachineTest, UnclaimedIrqIsEndedByTheDefaultHandler) {
    unmask(IRQ4_BIT);
    pulse(4);
    interruptWindowNow();
    EXPECT_EQ(pic().isr(), 0);
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    pulse(4);
    interruptWindowNow();
    EXPECT_EQ(calls, 1);
}

TEST_F(MachineTest, VectorsAreSavedAndRestored) {
    const InterruptHandler saved = getInterruptVector(VECTOR_IRQ4);
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    EXPECT_EQ(getInterruptVector(VECTOR_IRQ4), &recordIrq4);
    EXPECT_EQ(getInterruptVector(VECTOR_IRQ3), saved);  // the neighbour is untouched
    setInterruptVector(VECTOR_IRQ4, saved);
    EXPECT_EQ(getInterruptVector(VECTOR_IRQ4), saved);
    unmask(IRQ4_BIT);
    pulse(4);
    interruptWindowNow();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pic().isr(), 0);
}

TEST_F(MachineTest, LowerIrqNumberGoesFirst) {
    setInterruptVector(VECTOR_IRQ3, recordIrq3);
    setInterruptVector(VECTOR_IRQ4, recordIrq4);
    unmask(IRQ3_BIT | IRQ4_BIT);
    disableInterrupts();
    pulse(4);
    pulse(3);
    enableInterrupts();
    EXPECT_EQ(trace, "3 4 ");
}

bool nestWithFlag = false;

// Raises IRQ 3 while IRQ 4 is in service, then opens a window.
void irq4RaisingIrq3() {
    trace += "4< ";
    pic().setLine(3, false);
    pic().setLine(3, true);
    if (nestWithFlag) enableInterrupts();
    inPort(UNUSED_PORT);
    interruptWindowNow();
    trace += "4> ";
    endInterrupt();
}

TEST_F(MachineTest, WindowInsideAHandlerNestsOnlyWhenTheHandlerSetsTheFlag) {
    struct Case {
        bool setFlag;
        const char* order;
    };
    const Case cases[] = {{false, "4< 4> 3 "}, {true, "4< 3 4> "}};
    setInterruptVector(VECTOR_IRQ3, recordIrq3);
    setInterruptVector(VECTOR_IRQ4, irq4RaisingIrq3);
    unmask(IRQ3_BIT | IRQ4_BIT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        trace.clear();
        nestWithFlag = c.setFlag;
        pulse(4);
        interruptWindowNow();
        EXPECT_EQ(trace, c.order);
        EXPECT_EQ(pic().isr(), 0);
    }
}

TEST_F(MachineTest, ControllerRegistersThroughItsPorts) {
    unmask(IRQ4_BIT);
    disableInterrupts();
    pulse(4);
    EXPECT_EQ(inPort(PIC_COMMAND_PORT), IRQ4_BIT);  // IRR is read by default
    setInterruptVector(VECTOR_IRQ4, recordWithoutEoi);
    enableInterrupts();
    outPort(PIC_COMMAND_PORT, PIC_OCW3 | PIC_OCW3_READ_REGISTER | PIC_OCW3_READ_ISR);
    EXPECT_EQ(inPort(PIC_COMMAND_PORT), IRQ4_BIT);
    outPort(PIC_COMMAND_PORT, PIC_SPECIFIC_EOI | 3);  // another level: no effect
    EXPECT_EQ(inPort(PIC_COMMAND_PORT), IRQ4_BIT);
    outPort(PIC_COMMAND_PORT, PIC_SPECIFIC_EOI | 4);
    EXPECT_EQ(inPort(PIC_COMMAND_PORT), 0);
}

TEST_F(MachineTest, InitialisationMovesTheVectors) {
    constexpr std::uint8_t BASE = 0x50;
    constexpr std::uint8_t ICW4_8086 = 0x01;
    setInterruptVector(BASE + 4, recordIrq4);
    outPort(PIC_COMMAND_PORT, PIC_ICW1 | PIC_ICW1_SINGLE | PIC_ICW1_NEED_ICW4);
    outPort(PIC_DATA_PORT, BASE);
    outPort(PIC_DATA_PORT, ICW4_8086);
    EXPECT_EQ(inPort(PIC_DATA_PORT), 0);  // initialisation clears the mask
    outPort(PIC_DATA_PORT, static_cast<std::uint8_t>(~IRQ4_BIT));
    EXPECT_EQ(inPort(PIC_DATA_PORT), static_cast<std::uint8_t>(~IRQ4_BIT));
    pulse(4);
    interruptWindowNow();
    EXPECT_EQ(calls, 1);
}

// --- the UARTs on the bus -------------------------------------------------------

int comCalls[COM_PORT_COUNT] = {};
template <int Index>
void countComInterrupt() {
    ++comCalls[Index];
    const std::uint16_t base = COM_PORT_BASES[Index];
    while (!(inPort(static_cast<std::uint16_t>(base + UART_IIR)) & IIR_NONE))
        inPort(static_cast<std::uint16_t>(base + UART_RBR));
    endInterrupt();
}

TEST_F(MachineTest, EachComPortAnswersAtItsAddressesAndIrq) {
    struct Port {
        int index;
        std::uint16_t base;
        std::uint8_t vector;
        std::uint8_t irqBit;
        InterruptHandler handler;
    };
    const Port ports[] = {
        {0, COM1_ADDRESS, VECTOR_IRQ4, IRQ4_BIT, countComInterrupt<0>},
        {1, COM2_ADDRESS, VECTOR_IRQ3, IRQ3_BIT, countComInterrupt<1>},
    };
    for (const Port& p : ports) {
        SCOPED_TRACE(p.index);
        comCalls[0] = comCalls[1] = 0;
        TestWire& w = attachTestWire(p.index);
        setInterruptVector(p.vector, p.handler);
        outPort(static_cast<std::uint16_t>(p.base + UART_SCR), static_cast<std::uint8_t>(0x40 + p.index));
        outPort(static_cast<std::uint16_t>(p.base + UART_IER), IER_RECEIVED_DATA);
        outPort(static_cast<std::uint16_t>(p.base + UART_MCR), MCR_DTR | MCR_OUT2);
        unmask(p.irqBit);
        EXPECT_TRUE(w.dtr());
        w.deliver("ab");
        releaseTimeSlice(0);  // the wire's bytes come in at the time slice
        EXPECT_EQ(comCalls[p.index], 1);
        EXPECT_EQ(comCalls[1 - p.index], 0);
        EXPECT_EQ(w.waiting(), 0u);
    }
    EXPECT_EQ(inPort(COM1_ADDRESS + UART_SCR), 0x40);
    EXPECT_EQ(inPort(COM2_ADDRESS + UART_SCR), 0x41);
}

constexpr int BURST = 100;
int burstSent = 0;

// Ends after one byte: the transmitter's next interrupt sends the next one.
void sendOneByte() {
    ++calls;
    if ((inPort(COM1_BASE + UART_IIR) == IIR_THR_EMPTY) && burstSent < BURST) {
        outPort(COM1_BASE + UART_THR, static_cast<std::uint8_t>('0' + burstSent % 10));
        ++burstSent;
    }
    endInterrupt();
}

TEST_F(MachineTest, TransmitterInterruptsDrainABurstInOneWindow) {
    TestWire& w = attachTestWire(0);
    burstSent = 0;
    setInterruptVector(VECTOR_IRQ4, sendOneByte);
    disableInterrupts();
    outPort(COM1_BASE + UART_MCR, MCR_OUT2);
    outPort(COM1_BASE + UART_IER, IER_THR_EMPTY);
    unmask(IRQ4_BIT);
    enableInterrupts();
    EXPECT_EQ(burstSent, BURST);
    EXPECT_EQ(calls, BURST + 1);
    EXPECT_EQ(w.queued(), static_cast<std::size_t>(BURST));
}

}  // namespace
