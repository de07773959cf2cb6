#include "platform/machine/com_ports.h"

#include "platform/machine/pic8259.h"
#include "platform/machine/wake_path.h"

namespace platform {

namespace detail {
WAKE_DATA constinit Uart8250 comUarts[COM_PORT_COUNT] = {Uart8250(&machinePic, COM1_IRQ), Uart8250(&machinePic, COM2_IRQ)};
}

}  // namespace platform
