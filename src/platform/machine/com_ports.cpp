#include "platform/machine/com_ports.h"

#include "platform/machine/pic8259.h"

namespace platform {

namespace detail {
constinit Uart8250 comUarts[COM_PORT_COUNT] = {Uart8250(&machinePic, COM1_IRQ), Uart8250(&machinePic, COM2_IRQ)};
}

}  // namespace platform
