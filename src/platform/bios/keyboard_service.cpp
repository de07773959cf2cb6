#include "platform/bios/keyboard_service.h"

#include "platform/host/console/console.h"
#include "platform/host/idle.h"

namespace platform {

bool biosKeyAvailable() {
    consoleBackend().pollInput(keyboard());
    return keyboard().available();
}

KeyEvent biosWaitKey() {
    while (!biosKeyAvailable()) releaseTimeSlice();
    return keyboard().pop();
}

}  // namespace platform
