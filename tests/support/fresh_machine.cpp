#include "fresh_machine.h"

#include "io/hooks.h"
#include "platform/platform.h"
#include "state/session_state.h"

void freshMachine() {
    platform::resetMachine();
    resetSessionState();
    hooks = UpwardHooks{};
}
