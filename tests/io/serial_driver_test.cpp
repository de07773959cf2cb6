#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/serial_driver.h"
#include "io_fixture.h"
#include "local/console.h"
#include "platform/machine/com_ports.h"
#include "platform/machine/port_io.h"

namespace {

class SerialDriverTest : public IoTest {};

TEST_F(SerialDriverTest, RingKeepsOrderAcrossTheWrap) {
    RingBuffer r;
    ringReset(r);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < RING_SIZE; ++i) ringPut(r, static_cast<std::uint8_t>(i * 7 + round));
        EXPECT_EQ(r.count, static_cast<std::int16_t>(RING_SIZE));
        EXPECT_EQ(r.nextIn, 1);
        for (std::size_t i = 0; i < RING_SIZE; ++i)
            ASSERT_EQ(ringTake(r), static_cast<std::uint8_t>(i * 7 + round)) << i;
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.nextOut, 1);
    }
}

TEST_F(SerialDriverTest, RingPutAllIsRingPutOfEachByte) {
    // From every kind of start: empty, in the middle, one before the end, at it.
    for (const std::size_t start : {std::size_t{0}, std::size_t{1000}, RING_SIZE - 1, RING_SIZE}) {
        SCOPED_TRACE(start);
        RingBuffer bulk, single;
        for (std::size_t i = 0; i < start; ++i) {
            ringPut(bulk, 0);
            ringPut(single, 0);
            ringTake(bulk);
            ringTake(single);
        }
        std::string text;
        for (std::size_t i = 0; i < 255; ++i) text.push_back(static_cast<char>(i * 3 + 1));
        ringPutAll(bulk, text);
        for (char c : text) ringPut(single, static_cast<std::uint8_t>(c));
        EXPECT_EQ(bulk.count, single.count);
        EXPECT_EQ(bulk.nextIn, single.nextIn);
        for (char c : text) ASSERT_EQ(ringTake(bulk), static_cast<std::uint8_t>(c));
    }
}

TEST_F(SerialDriverTest, SelectPortChoosesTheLayout) {
    struct Case {
        std::int16_t port;
        std::int16_t biosPort;
        std::uint16_t base;
        std::uint8_t vector;
        std::uint8_t mask;
    };
    // "No port" (-1) answers at COM1 under both drivers. Port 5 is unknown: it keeps
    // COM2's layout chosen just before it.
    const Case cases[] = {
        {-1, 0, 0x3F8, 0x0C, 0x10}, {0, 0, 0x3F8, 0x0C, 0x10}, {1, 1, 0x2F8, 0x0B, 0x08}, {5, 5, 0x2F8, 0x0B, 0x08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ringPut(g.io.rxRing, 1);
        ringPut(g.io.txRing, 2);
        g.io.txActive = true;
        g.io.outputPaused = true;
        selectPort(c.port);
        EXPECT_EQ(g.io.currentPort, c.biosPort);
        EXPECT_EQ(g.io.uartBase, c.base);
        EXPECT_EQ(g.io.irqVector, c.vector);
        EXPECT_EQ(g.io.irqMask, c.mask);
        EXPECT_EQ(g.io.rxRing.count, 0);
        EXPECT_EQ(g.io.txRing.count, 0);
        EXPECT_FALSE(g.io.txActive);
        EXPECT_FALSE(g.io.outputPaused);
    }
}

TEST_F(SerialDriverTest, OpenPortRaisesDtrAndRtsOnlyForARemoteCaller) {
    g.host.comPortIndex = 1;
    openPort();
    EXPECT_EQ(platform::inPort(platform::COM2_BASE + platform::UART_MCR), 0);
    g.host.localCaller = false;
    openPort();
    EXPECT_EQ(platform::inPort(platform::COM2_BASE + platform::UART_MCR), platform::MCR_DTR | platform::MCR_RTS);
    lowerDtr();
    EXPECT_EQ(platform::inPort(platform::COM2_BASE + platform::UART_MCR), platform::MCR_RTS);
}

TEST_F(SerialDriverTest, ClosePortLeavesTheBiosDriverInForce) {
    g.io.useBios = false;
    closePort();
    EXPECT_TRUE(g.io.useBios);
    closePort();
    EXPECT_TRUE(g.io.useBios);
}

TEST_F(SerialDriverTest, BiosDriverHandsOutEveryByteAsReceived) {
    remoteCaller();
    g.host.sevenBitLink = true;
    callerTypes("\x0b\xe3\x13\xe9");
    std::string got;
    while (charAvailable()) got.push_back(static_cast<char>(readChar()));
    EXPECT_EQ(got, "\x0b\xe3\x13\xe9");
}

TEST_F(SerialDriverTest, FullReceiveQueueDropsFurtherBytes) {
    remoteCaller();
    std::string bytes;
    for (std::size_t i = 0; i < RING_SIZE; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    callerTypes(bytes + "!");
    for (std::size_t i = 0; i <= RING_SIZE; ++i) charAvailable();
    EXPECT_EQ(g.io.rxRing.count, static_cast<std::int16_t>(RING_SIZE));
    std::string got;
    while (g.io.rxRing.count > 0) got.push_back(static_cast<char>(readChar()));
    EXPECT_EQ(got, bytes);
}

TEST_F(SerialDriverTest, ReadCharGivesTheCarrierLostKeyOnlyWhenNothingWaits) {
    remoteCaller();
    callerTypes("k");
    charAvailable();
    setCarrier(false);
    EXPECT_FALSE(carrierDetect());
    EXPECT_EQ(readChar(), 'k');
    EXPECT_EQ(readChar(), CARRIER_LOST_KEY);
}

// Under the BIOS driver each carrier look polls the port too: a waiting byte is
// taken, and the carrier is answered whether a byte came or not.
TEST_F(SerialDriverTest, BiosCarrierLookTakesAWaitingByte) {
    struct Case {
        const char* waiting;
        bool carrier;
    };
    const Case cases[] = {{"", true}, {"", false}, {"k", true}, {"k", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.waiting << "\" carrier " << c.carrier);
        remoteCaller();
        ringReset(g.io.rxRing);
        callerTypes(c.waiting);
        setCarrier(c.carrier);
        EXPECT_EQ(carrierDetect(), c.carrier);
        EXPECT_EQ(g.io.rxRing.count, static_cast<std::int16_t>(std::string_view(c.waiting).size()));
    }
}

TEST_F(SerialDriverTest, WriteStringSendsAtMost255BytesAndRearmsCtrlS) {
    remoteCaller();
    g.io.xoffChar = 0xFF;
    writeString(std::string(300, 'x'));
    EXPECT_EQ(sent(), std::string(255, 'x'));
    EXPECT_EQ(g.io.xoffChar, 0x13);
}

TEST_F(SerialDriverTest, HostEchoOfEscapeSequencesIsErased) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        int column;  // where the local cursor ends, from column 20
    };
    const Case cases[] = {
        {"whole sequence", {"\x1b[1;31m"}, 13},
        {"sequence then text", {"\x1b[2J" "ab"}, 16},
        {"split over two calls", {"\x1b[1;", "31m"}, 20},
        {"no escape", {"plain"}, 20},
        {"escape restarts the count", {"\x1b[1\x1b[K"}, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remoteCaller();
        g.io.hostEcho = true;
        gotoXY(20, 3);
        std::string all;
        for (const std::string& w : c.writes) {
            writeString(w);
            all += w;
        }
        EXPECT_EQ(sent(), all);
        EXPECT_EQ(whereX(), c.column);
    }
}

TEST_F(SerialDriverTest, NoEraseWithoutHostEcho) {
    remoteCaller();
    gotoXY(20, 3);
    writeString("\x1b[1;31m");
    EXPECT_EQ(whereX(), 20);
}

}  // namespace
