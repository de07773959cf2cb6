// The handlers the BIOS puts on the hardware vectors at power-up.
#include "platform/bios/bios.h"
#include "platform/bios/serial_service.h"
#include "platform/machine/cpu.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/port_io.h"

namespace platform {

namespace {

// An IRQ nobody claimed is ended, so it does not hold back the controller for good.
void unclaimedIrq() { outPort(PIC_COMMAND_PORT, PIC_EOI); }

}  // namespace

void resetBios() {
    for (int irq = 0; irq < PIC_LINE_COUNT; ++irq)
        setInterruptVector(static_cast<std::uint8_t>(PIC_BIOS_VECTOR_BASE + irq), &unclaimedIrq);
    resetSerialService();
}

}  // namespace platform
