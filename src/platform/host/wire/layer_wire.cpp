#include "platform/host/wire/layer_wire.h"

namespace platform {

void LayerWire::flush() {
    for (;;) {
        std::size_t moved = 0;
        while (moved < queued_.size() && below_->canSend()) below_->sendByte(static_cast<std::uint8_t>(queued_[moved++]));
        queued_.erase(0, moved);
        below_->flush();
        if (queued_.empty() || moved == 0) return;
    }
}

}  // namespace platform
