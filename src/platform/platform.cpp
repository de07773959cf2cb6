#include "platform/platform.h"

#include "platform/bios/bios.h"
#include "platform/dos/ansi_driver.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/dos/standard_output.h"
#include "platform/host/console/console.h"
#include "platform/host/idle.h"
#include "platform/host/node_folder.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/machine.h"
#include "platform/machine/screen.h"

namespace platform {

void resetMachine() {
    // Text held back for the screen goes with the screen.
    heldTextDrawer = nullptr;
    // Unplugged before the UARTs are reset, so no model points at a closed wire.
    detachWires();
    setConsoleBackend(nullptr);
    releaseNodeFolder();
    resetIdle();
    resetHardware();
    resetBios();
    resetDos();
    standardOutputDriver().reset();
    resetStandardOutput();
    resetRuntime();
}

}  // namespace platform
