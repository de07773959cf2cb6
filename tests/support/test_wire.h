// A scripted wire for tests: the caller's bytes are handed in by the test, what the
// UART sends is recorded, carrier and the send buffer's room are the test's to set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/host/wire/host_wire.h"

class TestWire : public platform::HostWire {
public:
    // Bytes the caller sends; they wait in the wire until the UART takes them.
    void deliver(std::string_view bytes);
    std::size_t waiting() const { return incoming_.size(); }
    void setCarrier(bool on) { carrier_ = on; }
    // The line ends for good, as a socket the caller closed: no carrier, none to come.
    void endLine() {
        carrier_ = false;
        gone_ = true;
    }
    // A modem behind the line, as by default (a drop may pass); without one, as on a
    // socket, DTR low ends the line for good.
    void setModem(bool on) { modem_ = on; }
    // Room of the wire-side send buffer; 0 makes the line take nothing.
    void setSendCapacity(std::size_t bytes) { capacity_ = bytes; }
    // What reached the caller: the bytes flushed to the host so far.
    const std::string& sent() const { return sent_; }
    std::string takeSent();  // and forget them
    std::size_t queued() const { return queued_.size(); }  // sent by the UART, not flushed yet
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    int flushes() const { return flushes_; }

    bool receiveByte(std::uint8_t& b) override;
    bool canSend() const override;
    void sendByte(std::uint8_t b) override;
    void flush() override;
    bool drained() const override { return queued_.empty(); }
    bool carrier() override { return carrier_; }
    void setDtr(bool on) override;  // DTR low hangs up: carrier off
    bool goneForGood() const override { return gone_; }
    bool modemBehind() const override { return modem_; }
    void setRts(bool on) override { rts_ = on; }
    std::string describe() const override { return "test wire"; }

private:
    std::deque<std::uint8_t> incoming_;
    std::string queued_;
    std::string sent_;
    std::size_t capacity_ = 4096;
    bool carrier_ = true;
    bool gone_ = false;
    bool modem_ = true;
    bool dtr_ = false;
    bool rts_ = false;
    int flushes_ = 0;
};

// Attaches a fresh test wire to COM1 (index 0) or COM2 and returns it; the machine
// owns it until it is detached or replaced.
TestWire& attachTestWire(int index = 0);
