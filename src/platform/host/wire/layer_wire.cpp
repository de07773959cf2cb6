#include "platform/host/wire/layer_wire.h"

#include <algorithm>
#include <cstring>

namespace platform {

void LayerWire::queue(std::string_view bytes) {
    if (bytes.size() > room()) handOn();
    // The layers bound what they queue by the capacity they asked for; past it the
    // bytes could only be dropped, so the bound is kept where the bytes are made.
    const std::size_t n = std::min(bytes.size(), room());
    std::memcpy(tail(), bytes.data(), n);
    wrote(n);
}

std::size_t LayerWire::handOn() {
    std::size_t moved = 0;
    while (moved < queuedLen_) {
        const std::size_t taken = below_->trySendRun(queued_.get() + moved, queuedLen_ - moved);
        if (taken == 0) break;
        moved += taken;
    }
    if (moved != 0) {
        std::memmove(queued_.get(), queued_.get() + moved, queuedLen_ - moved);
        queuedLen_ -= moved;
    }
    return moved;
}

void LayerWire::flush() {
    for (;;) {
        const std::size_t moved = handOn();
        below_->flush();
        if (queuedLen_ == 0 || moved == 0) return;
    }
}

}  // namespace platform
