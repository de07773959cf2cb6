// The wire behind a COM port: what the UART model sends the caller's bytes through
// and reads them from, with the modem lines. The host's kinds of wire (stdio, an
// inherited descriptor, a TCP listener, a serial device, the telnet layer over any
// of them) live in host/wire; the UART sees only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    // trySend() for the bytes at the front of a run, as many as the wire takes
    // before it hands a full buffer to the host (after which the UART looks at the
    // line again, as it does between single bytes); returns how many it took.
    virtual std::size_t trySendRun(const std::uint8_t* bytes, std::size_t count) {
        return count != 0 && trySend(bytes[0]) ? 1 : 0;
    }
    // Hands what is queued to the host, in as few writes as it can, without
    // blocking; what the host does not take yet stays queued.
    virtual void flush() = 0;
    // Every byte the wire took has gone on to the host (the UART's TEMT).
    virtual bool drained() const { return true; }
    // DCD: the caller is there.
    virtual bool carrier() = 0;
    // DTR low hangs the line up; RTS is passed on where the wire has one.
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool /*on*/) {}
    // A line for the sysop: what this wire is ("telnet on 127.0.0.1:2323").
    virtual std::string describe() const = 0;
};

}  // namespace platform
