#include "platform/bios_serial.h"

#include <deque>
#include <map>

namespace platform {

namespace {

struct TestWire {
    bool attached = false;
    bool carrier = false;
    std::deque<std::uint8_t> incoming;
    std::string sent;
};

TestWire wire;
std::map<std::uint16_t, std::uint8_t> modemControl;

constexpr std::uint16_t MODEM_CONTROL_OFFSET = 4;

}  // namespace

void biosSerialSend(std::int16_t, std::uint8_t byte) {
    if (wire.attached) wire.sent.push_back(static_cast<char>(byte));
}

std::uint8_t biosSerialReceive(std::int16_t) {
    if (!wire.attached || wire.incoming.empty()) return 0;
    std::uint8_t b = wire.incoming.front();
    wire.incoming.pop_front();
    return b;
}

SerialStatus biosSerialStatus(std::int16_t) {
    SerialStatus s;
    s.line = LINE_TRANSMITTER_EMPTY;
    if (wire.attached && !wire.incoming.empty()) s.line |= LINE_DATA_READY;
    if (wire.attached && wire.carrier) s.modem |= MODEM_CARRIER_DETECT;
    return s;
}

std::uint8_t readModemControl(std::uint16_t uartBase) {
    auto it = modemControl.find(static_cast<std::uint16_t>(uartBase + MODEM_CONTROL_OFFSET));
    return it == modemControl.end() ? 0 : it->second;
}

void writeModemControl(std::uint16_t uartBase, std::uint8_t value) {
    modemControl[static_cast<std::uint16_t>(uartBase + MODEM_CONTROL_OFFSET)] = value;
    if (!(value & MCR_DTR)) wire.carrier = false;
}

void attachBiosSerialTestWire() {
    wire = TestWire{};
    wire.attached = true;
    wire.carrier = true;
}

std::string& biosSerialSentForTests() { return wire.sent; }

void biosSerialReceiveForTests(std::string_view bytes) {
    for (char c : bytes) wire.incoming.push_back(static_cast<std::uint8_t>(c));
}

void biosSerialSetCarrierForTests(bool on) { wire.carrier = on; }

void resetBiosSerial() {
    wire = TestWire{};
    modemControl.clear();
}

}  // namespace platform
