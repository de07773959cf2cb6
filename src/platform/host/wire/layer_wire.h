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
    bool drained() const override { return queued_.empty() && below_->drained(); }
    bool carrier() override { return below_->carrier(); }
    void setDtr(bool on) override {
        if (!on) flush();  // the last words go before the line
        below_->setDtr(on);
    }
    void setRts(bool on) override { below_->setRts(on); }
    LineDescriptors descriptors() const override {
        LineDescriptors line = below_->descriptors();
        line.outputPending = line.outputPending || !queued_.empty();
        return line;
    }
    void waitFoundNothing() override { below_->waitFoundNothing(); }
    bool goneForGood() const override { return below_->goneForGood(); }
    bool modemBehind() const override { return below_->modemBehind(); }

protected:
    LayerWire(std::unique_ptr<HostWire> below, std::size_t expectedQueue) : below_(std::move(below)) {
        queued_.reserve(expectedQueue);
    }

    HostWire& below() const { return *below_; }
    std::size_t queued() const { return queued_.size(); }
    void queue(std::uint8_t b) { queued_.push_back(static_cast<char>(b)); }
    void queue(std::string_view bytes) { queued_.append(bytes); }

private:
    std::unique_ptr<HostWire> below_;
    std::string queued_;
};

}  // namespace platform
