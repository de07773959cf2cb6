// A wire over another wire (telnet+, utf8+): what it makes of the door's bytes
// waits in its queue for the wire below, which it is handed as fast as it takes
// them; the modem lines, the carrier, whether the line is gone for good and the
// descriptors for the wait are the wire below's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/wire/host_wire.h"

namespace platform {

class LayerWire : public HostWire {
public:
    ~LayerWire() override { flush(); }
    LayerWire(const LayerWire&) = delete;
    LayerWire& operator=(const LayerWire&) = delete;

    // Never blocks; what the wire below does not take yet stays queued.
    void flush() override;
    // Only once every byte made of the door's has been handed on (the UART's TEMT).
    bool drained() const override { return queuedLen_ == 0 && below_->drained(); }
    bool carrier() override { return below_->carrier(); }
    void setDtr(bool on) override {
        if (!on) flush();  // the last words go before the line
        below_->setDtr(on);
    }
    void setRts(bool on) override { below_->setRts(on); }
    LineDescriptors descriptors() const override {
        LineDescriptors line = below_->descriptors();
        line.outputPending = line.outputPending || queuedLen_ != 0;
        return line;
    }
    void waitFoundNothing() override { below_->waitFoundNothing(); }
    bool goneForGood() const override { return below_->goneForGood(); }
    bool modemBehind() const override { return below_->modemBehind(); }

protected:
    // The queue holds `capacity` bytes; a layer never queues more than it has room for.
    LayerWire(std::unique_ptr<HostWire> below, std::size_t capacity)
        : below_(std::move(below)), queued_(new std::uint8_t[capacity]), capacity_(capacity) {}

    HostWire& below() const { return *below_; }
    std::size_t queued() const { return queuedLen_; }
    std::size_t room() const { return capacity_ - queuedLen_; }
    // Where the next `room()` bytes go; `wrote` then counts what was put there.
    std::uint8_t* tail() { return queued_.get() + queuedLen_; }
    void wrote(std::size_t count) { queuedLen_ += count; }
    void queue(std::uint8_t b) { queued_[queuedLen_++] = b; }
    void queue(std::string_view bytes);
    // Gives the wire below what it takes without asking it to write to its host: it
    // does so itself when its own buffer fills, so a full layer costs no system call.
    // Returns how many bytes went.
    std::size_t handOn();

private:
    std::unique_ptr<HostWire> below_;
    std::unique_ptr<std::uint8_t[]> queued_;
    std::size_t capacity_;
    std::size_t queuedLen_ = 0;
};

}  // namespace platform
