// The wire behind a COM port: what the UART model sends the caller's bytes through
// and reads them from, with the modem lines. One class per kind of wire (stdio, an
// inherited descriptor, a TCP listener, a serial device, the telnet layer over any
// of them), chosen per port by VELCOM1 / VELCOM2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Wire {
public:
    virtual ~Wire() = default;

    // One byte the caller sent, when one waits; never blocks. What the host has
    // delivered beyond it stays queued in the wire.
    virtual bool receiveByte(std::uint8_t& b) = 0;
    // The wire-side send buffer has room for one more byte.
    virtual bool canSend() const = 0;
    // Queues one byte; only when canSend(). A full buffer is written to the host.
    virtual void sendByte(std::uint8_t b) = 0;
    // canSend(), then sendByte() when it may: one call per byte for the UART.
    virtual bool trySend(std::uint8_t b) {
        if (!canSend()) return false;
        sendByte(b);
        return true;
    }
    // Hands what is queued to the host, in as few writes as it can, without
    // blocking; what the host does not take yet stays queued.
    virtual void flush() = 0;
    // DCD: the caller is there.
    virtual bool carrier() = 0;
    // DTR low hangs the line up; RTS is passed on where the wire has one.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool /*on*/) {}
    // The descriptor the idle loop waits on for the caller's bytes, or -1.
    virtual int pollFd() const { return -1; }
    // The descriptor that takes the output, to wait on for POLLOUT while
    // sendPending(); differs from pollFd() only where input and output are two
    // descriptors (stdio reads 0 and writes 1).
    virtual int sendFd() const { return pollFd(); }
    // True while queued output waits for the host (the idle loop then also waits
    // for the descriptor to take more).
    virtual bool sendPending() const { return false; }
    // The idle loop's wait watched pollFd() and it never became readable: nothing
    // came, so the host need not be asked again before the next wait.
    virtual void waitFoundNothing() {}
    // A line for the sysop: what this wire is ("telnet on 127.0.0.1:2323").
    virtual std::string describe() const = 0;
};

// Opens the wire a VELCOMn value names: "stdio", "fd:N", "listen:HOST:PORT", a
// device path such as /dev/ttyS0, each optionally behind "telnet+". On failure
// returns nullptr and says why in `error`.
std::unique_ptr<Wire> openWire(std::string_view spec, std::string& error);

}  // namespace platform
