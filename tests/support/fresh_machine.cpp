#include "fresh_machine.h"

#include "door/tutorials.h"
#include "platform/platform.h"
#include "state/hooks.h"
#include "state/session_state.h"

void freshMachine() {
    platform::resetMachine();
    resetSessionState();
    resetDoorState();
    hooks = UpwardHooks{};
}
