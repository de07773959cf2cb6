// What the wires over host descriptors share: a bounded receive buffer refilled
// only when empty, a bounded send queue handed over without blocking, carrier
// as "open until end of file or error" (or DCD where the line has modem controls),
// and the undoing, at the wire's end and at process exit, of what was changed on
// descriptors that others share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/idle.h"
#include "platform/host/wire/held_descriptor.h"
#include "platform/host/wire/host_wire.h"

namespace platform {

class DescriptorWire : public HostWire {
public:
    static constexpr std::size_t RECEIVE_CAPACITY = 4096;
    // Output handed over in writes this large: a screen shown non-stop costs a system
    // call per 32 KiB (larger writes gained no speed, only resident memory), and a
    // caller who stops reading holds up no more than this beyond what the host
    // itself buffers.
    static constexpr std::size_t SEND_CAPACITY = 32 * 1024;
    // A door that only sends never waits; its caller's Ctrl-S or Ctrl-K must still be
    // seen, within this much output however seldom the queue is handed over. Each
    // look is a system call; half the queue keeps the caller's wait short of the
    // host's own buffering, at a quarter of the calls of 4 KiB.
    static constexpr std::size_t INPUT_LOOK_INTERVAL = 16 * 1024;

    ~DescriptorWire() override;
    DescriptorWire(const DescriptorWire&) = delete;
    DescriptorWire& operator=(const DescriptorWire&) = delete;

    bool receiveByte(std::uint8_t& b) override {
        if (receivedPos_ == receivedLen_ && (hostQuiet() || !refill())) return false;
        b = received_[receivedPos_++];
        return true;
    }
    // Nobody waits on a dead line: what is sent to it is dropped.
    bool canSend() const override { return lost_ || queuedLen_ < SEND_CAPACITY; }
    void sendByte(std::uint8_t b) override {
        if (trySend(b)) return;
        flush();  // not asked while canSend() was false: the host may take some now
        trySend(b);
    }
    bool trySend(std::uint8_t b) override {
        if (lost_) return true;
        if (queuedLen_ >= SEND_CAPACITY) return false;
        queued_[queuedLen_++] = b;
        if (++queuedSinceLook_ >= INPUT_LOOK_INTERVAL) lookAgain();
        if (queuedLen_ >= SEND_CAPACITY) flush();
        return true;
    }
    std::size_t trySendRun(const std::uint8_t* bytes, std::size_t count) override;
    void flush() override;
    bool drained() const override { return lost_ || queuedLen_ == 0; }
    bool carrier() override;
    void setDtr(bool on) override;
    void setRts(bool on) override;
    LineDescriptors descriptors() const override;
    // As an empty read would: an idle door then makes one system call per wait.
    void waitFoundNothing() override { emptyReadAt_ = releaseCount(); }
    bool goneForGood() const override { return lost_; }
    bool modemBehind() const override { return modemLines_; }
    std::string describe() const override { return description_; }

    // Where the line runs ("127.0.0.1:2323", "/dev/ttyS0"), for the telnet layer.
    const std::string& place() const { return place_; }
    // Gives the descriptors back (flags and terminal settings restored) and, where
    // the wire owns them, closes them; called at process exit for every live wire.
    void release();

protected:
    // The line has no DCD worth reading: the carrier is the line being open.
    void ignoreDcd() { ignoreDcd_ = true; }
    // `line` carries both directions unless a separate `output` is given (stdio
    // reads 0 and writes 1).
    DescriptorWire(HeldDescriptor line, std::optional<HeldDescriptor> output, std::string description,
                   std::string place);

private:
    // Nothing more can come before the next wait: the host had nothing at the last
    // look in this one, or the input has ended. Read with every byte the UART sends.
    bool hostQuiet() const { return releaseCount() == emptyReadAt_ || inputEnded_ || closed_; }
    // Reads what the host has, when it may be asked; true when bytes came.
    bool refill();
    // The host may be asked for input again, though nothing was waited for.
    void lookAgain() {
        emptyReadAt_ = NO_RELEASE;
        queuedSinceLook_ = 0;
    }
    void hangUp();
    void letGo(bool hangingUp);
    const HeldDescriptor& output() const { return output_ ? *output_ : input_; }

    HeldDescriptor input_;
    std::optional<HeldDescriptor> output_;
    // The descriptors as they were held: a released wire still answers with them.
    int inputFd_;
    int outputFd_;
    std::string description_;
    std::string place_;
    // DCD, DTR and RTS through the modem-control ioctls; a line without them (a
    // socket, a pipe, a pseudo-terminal) is hung up by closing it instead.
    bool modemLines_ = false;
    bool ignoreDcd_ = false;
    bool closed_ = false;
    static constexpr std::uint64_t NO_RELEASE = ~std::uint64_t{0};
    std::uint64_t lastLook_ = NO_RELEASE;     // release of the last modem look
    std::uint64_t emptyReadAt_ = NO_RELEASE;  // release of the last empty read
    bool dcd_ = true;  // the modem's DCD as last read
    bool lost_ = false;      // end of file or an error: no carrier, for good
    bool inputEnded_ = false;  // nothing more will be read from the host
    std::size_t receivedPos_ = 0;
    std::size_t receivedLen_ = 0;
    std::size_t queuedLen_ = 0;
    std::size_t queuedSinceLook_ = 0;

    // Not cleared up front: only bytes below receivedLen_ and queuedLen_ are read, so
    // a page of either is touched only once traffic reaches it.
    std::array<std::uint8_t, RECEIVE_CAPACITY> received_;
    std::array<std::uint8_t, SEND_CAPACITY> queued_;  // bytes for the host
};

}  // namespace platform
