// The BIOS serial service (INT 14h) and the UART's modem-control register, as the
// BIOS driver reaches them. No wire is attached yet: the status reports no data and
// no carrier and sent bytes go nowhere. Tests attach a test wire that records what
// is sent and hands out bytes and carrier of their choosing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// INT 14h AH=3: line status in AH, modem status in AL.
struct SerialStatus {
    std::uint8_t line = 0;
    std::uint8_t modem = 0;
};

constexpr std::uint8_t LINE_DATA_READY = 0x01;
constexpr std::uint8_t LINE_TRANSMITTER_EMPTY = 0x20;
constexpr std::uint8_t MODEM_CARRIER_DETECT = 0x80;

// Modem control register bits (UART base + 4).
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_OUT2 = 0x08;

void biosSerialSend(std::int16_t port, std::uint8_t byte);  // AH=1; the status is ignored
std::uint8_t biosSerialReceive(std::int16_t port);          // AH=2; 0 when nothing waits
SerialStatus biosSerialStatus(std::int16_t port);           // AH=3

// The modem control register of the UART at uartBase.
std::uint8_t readModemControl(std::uint16_t uartBase);
void writeModemControl(std::uint16_t uartBase, std::uint8_t value);

// The test wire, on whatever port the service is asked for. Lowering DTR hangs it
// up (carrier off), as a modem does.
void attachBiosSerialTestWire();   // carrier on, nothing received, nothing sent yet
std::string& biosSerialSentForTests();
void biosSerialReceiveForTests(std::string_view bytes);
void biosSerialSetCarrierForTests(bool on);
// Detaches the wire and forgets every modem control register.
void resetBiosSerial();

}  // namespace platform
