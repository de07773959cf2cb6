// The two serial ports: their UARTs wired to the controller, the wires behind them
// and the wires' part in the time-slice release.
#include "platform/machine/com_ports.h"

#include <poll.h>

#include <array>

#include "platform/machine/cpu.h"
#include "platform/host/idle.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/uart8250.h"

namespace platform {

namespace detail {
constinit Uart8250 comUarts[COM_PORT_COUNT] = {Uart8250(&machinePic, COM1_IRQ), Uart8250(&machinePic, COM2_IRQ)};
}

namespace {

constexpr std::uint64_t NO_RELEASE = ~std::uint64_t{0};

struct ComPort {
    Uart8250& uart;
    std::unique_ptr<Wire> wire;
    std::array<int, 2> polledFds{-1, -1};  // registered with the idle loop: input, output
    std::uint64_t inputWatchedAt = NO_RELEASE;  // release count when the input was registered
    std::uint64_t readyAt = NO_RELEASE;         // release count of the last readiness seen
};

std::array<ComPort, COM_PORT_COUNT>& ports();

// The time-slice release's interrupt window: the line side first, so bytes and
// room that came while the door waited raise their interrupts, then delivery.
void serviceWindow() {
    const std::uint64_t release = releaseCount();
    for (ComPort& port : ports()) {
        // The wait just ended watched the input for this port and it stayed quiet.
        if (port.wire && port.inputWatchedAt + 1 == release && port.readyAt != release &&
            pollSourceOwnedBy(port.polledFds[0], &port))
            port.wire->waitFoundNothing();
        port.uart.service();
    }
    interruptWindowNow();
}

std::array<ComPort, COM_PORT_COUNT>& ports() {
    static std::array<ComPort, COM_PORT_COUNT> all{ComPort{detail::comUarts[0], nullptr, {-1, -1}},
                                                   ComPort{detail::comUarts[1], nullptr, {-1, -1}}};
    return all;
}

[[maybe_unused]] const bool windowInstalled = [] {
    interruptWindow = &serviceWindow;
    return true;
}();

void onWireReady(void* context, short revents) {
    auto* port = static_cast<ComPort*>(context);
    if (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) port->readyAt = releaseCount();
    if (!port->wire) return;
    if (revents & POLLOUT) port->wire->flush();
    // A dead descriptor keeps poll returning at once until the wire notices, and
    // the door may not read or send for a while (shutdown delays): notice it now.
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        port->wire->flush();
        port->wire->carrier();
    }
    // Readable: the window after the poll takes the byte into RBR.
}

void unregister(ComPort& port) {
    for (int& fd : port.polledFds) {
        if (fd >= 0) removePollSource(fd);
        fd = -1;
    }
    port.inputWatchedAt = NO_RELEASE;
}

// Waits only for what the port can act on: the caller's bytes while RBR can take
// one (a door that does not read must not make every poll return at once), room
// on the output descriptor while output is pending.
void registerWithIdleLoop(ComPort& port) {
    int in = -1;
    int out = -1;
    if (port.wire) {
        if (port.uart.canReceive()) in = port.wire->pollFd();
        if (port.wire->sendPending()) out = port.wire->sendFd();
    }
    for (int& fd : port.polledFds) {
        if (fd >= 0 && fd != in && fd != out) removePollSource(fd);
        fd = -1;
    }
    port.inputWatchedAt = in >= 0 ? releaseCount() : NO_RELEASE;
    if (in >= 0) {
        addPollSource(in, static_cast<short>(POLLIN | (out == in ? POLLOUT : 0)), onWireReady, &port);
        port.polledFds[0] = in;
    }
    if (out >= 0 && out != in) {
        addPollSource(out, POLLOUT, onWireReady, &port);
        port.polledFds[1] = out;
    }
}

}  // namespace

void attachWire(int index, std::unique_ptr<Wire> wire) {
    if (index < 0 || index >= COM_PORT_COUNT) return;
    ComPort& port = ports()[static_cast<std::size_t>(index)];
    unregister(port);
    port.uart.attach(wire.get());
    std::unique_ptr<Wire> old = std::move(port.wire);
    port.wire = std::move(wire);
    old.reset();  // closed only once nothing points at it
    registerWithIdleLoop(port);
    interruptWindow = &serviceWindow;
}

Wire* attachedWire(int index) {
    if (index < 0 || index >= COM_PORT_COUNT) return nullptr;
    return ports()[static_cast<std::size_t>(index)].wire.get();
}

void flushWires() {
    for (ComPort& port : ports()) {
        if (port.wire) port.wire->flush();
        registerWithIdleLoop(port);
    }
}

void resetComPorts() {
    pic().reset();
    for (ComPort& port : ports()) {
        unregister(port);
        port.uart.attach(nullptr);
        port.wire.reset();
        port.uart.reset();
    }
    interruptWindow = &serviceWindow;
}

}  // namespace platform
