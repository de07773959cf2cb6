#include "platform/host/wire/line_state.h"

#include "platform/host/signals.h"
#include "platform/host/wire/wires.h"

namespace platform {

LineState lineState(int index) {
    LineState state;
    const HostWire* wire = attachedWire(index);
    state.goneForGood = receivedEndSignal() == EndSignal::Hangup || (wire && wire->goneForGood());
    state.modem = wire && wire->modemBehind();
    return state;
}

}  // namespace platform
