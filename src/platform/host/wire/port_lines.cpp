// The wires plugged into the COM ports, and each port's part in the time-slice
// release: what its wait watches, and the UART's line side after every release.
#include <poll.h>

#include <array>

#include "platform/host/idle.h"
#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"

namespace platform {

namespace {

constexpr short INPUT_SHOWED = POLLIN | POLLERR | POLLHUP | POLLNVAL;
constexpr short LINE_BROKEN = POLLERR | POLLHUP | POLLNVAL;
constexpr std::size_t INPUT_SLOT = 0;
constexpr std::size_t OUTPUT_SLOT = 1;
// A modem's DCD wakes no wait: it is looked at this often, the carrier watch's
// pace at a prompt.
constexpr std::int64_t DCD_LOOK_MICROS = 1'000'000;

class PortLine final : public PollSource {
public:
    explicit PortLine(int index) : uart_(comUart(index)) {}

    HostWire* wire() const { return wire_.get(); }

    void plug(std::unique_ptr<HostWire> wire) {
        uart_.attach(wire.get());
        std::unique_ptr<HostWire> old = std::move(wire_);
        wire_ = std::move(wire);
        old.reset();  // closed only once nothing points at it
        inputWatched_ = inputShowed_ = false;
        if (wire_) addPollSource(*this);
        else removePollSource(*this);
    }

    // Waits only for what the port can act on: the caller's bytes while RBR can
    // take one (a door that does not read must not make every poll return at
    // once), room on the output descriptor while output is pending. A separate
    // output is watched for its end even then: a reader gone wakes the wait.
    void prepareWait(Watches& watches) override {
        inputWatched_ = inputShowed_ = false;
        dcdAsked_ = false;
        if (!wire_) return;
        wire_->flush();
        const LineDescriptors line = wire_->descriptors();
        dcdAsked_ = line.dcdAsked;
        const int in = uart_.canReceive() ? line.input : -1;
        const short outEvents = line.outputPending ? POLLOUT : 0;
        if (in >= 0) {
            watches[INPUT_SLOT] = {in, static_cast<short>(POLLIN | (line.output == in ? outEvents : 0))};
            inputWatched_ = true;
        }
        if (line.output >= 0 && line.output != line.input) watches[OUTPUT_SLOT] = {line.output, outEvents};
        else if (line.output >= 0 && in < 0 && outEvents) watches[OUTPUT_SLOT] = {line.output, outEvents};
    }

    std::int64_t wakeBy(std::int64_t now) override { return dcdAsked_ ? now + DCD_LOOK_MICROS : NO_WAKE; }

    void waitEnded(const Watches& watches) override {
        short revents = 0;
        for (const PollWatch& w : watches) revents |= w.revents;
        inputShowed_ = (watches[INPUT_SLOT].revents & INPUT_SHOWED) != 0;
        if (!wire_) return;
        if (revents & POLLOUT) wire_->flush();
        // A dead descriptor keeps poll returning at once until the wire notices, and
        // the door may not read or send for a while (shutdown delays): notice it now.
        if (revents & LINE_BROKEN) {
            wire_->flush();
            wire_->carrier();
        }
        // Readable: the line side after the release takes the byte into RBR.
    }

    // The line side first, so bytes and room that came while the door waited
    // raise their interrupts; the release delivers them next.
    void afterRelease() override {
        if (wire_ && inputWatched_ && !inputShowed_) wire_->waitFoundNothing();
        uart_.service();
    }

    void flush() {
        if (wire_) wire_->flush();
    }

private:
    Uart8250& uart_;
    std::unique_ptr<HostWire> wire_;
    bool inputWatched_ = false;  // the last wait watched the caller's input
    bool inputShowed_ = false;   // and it showed something
    bool dcdAsked_ = false;      // the wire's carrier must be looked at now and then
};

std::array<std::string, COM_PORT_COUNT> complaints;

std::array<PortLine, COM_PORT_COUNT>& lines() {
    static std::array<PortLine, COM_PORT_COUNT> all{PortLine(0), PortLine(1)};
    return all;
}

}  // namespace

void attachWire(int index, std::unique_ptr<HostWire> wire) {
    if (index < 0 || index >= COM_PORT_COUNT) return;
    lines()[static_cast<std::size_t>(index)].plug(std::move(wire));
}

HostWire* attachedWire(int index) {
    if (index < 0 || index >= COM_PORT_COUNT) return nullptr;
    return lines()[static_cast<std::size_t>(index)].wire();
}

void detachWires() {
    for (PortLine& line : lines()) line.plug(nullptr);
    for (std::string& complaint : complaints) complaint.clear();
}

const std::string& wireComplaint(int index) {
    static const std::string none;
    if (index < 0 || index >= COM_PORT_COUNT) return none;
    return complaints[static_cast<std::size_t>(index)];
}

void noteWireComplaint(int index, std::string complaint) {
    if (index >= 0 && index < COM_PORT_COUNT) complaints[static_cast<std::size_t>(index)] = std::move(complaint);
}

void flushWires() {
    for (PortLine& line : lines()) line.flush();
}

std::string wireVariable(int index) { return "VELCOM" + std::to_string(index + 1); }

}  // namespace platform
