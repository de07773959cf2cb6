#include "platform/machine/machine.h"

#include "platform/machine/com_ports.h"
#include "platform/machine/cpu.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/screen.h"

namespace platform {

void resetHardware() {
    resetCpu();
    pic().reset();
    for (int i = 0; i < COM_PORT_COUNT; ++i) comUart(i).reset();
    screen().reset();
    keyboard().clear();
}

}  // namespace platform
