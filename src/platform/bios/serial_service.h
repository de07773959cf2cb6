// The BIOS serial service (INT 14h) on the machine's UARTs, and the UART's
// modem-control register as the drivers reach it. Port number 0 is COM1, 1 is
// COM2; any other number has no port: its status is 0 and what is sent is lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/uart8250.h"

namespace platform {

// INT 14h AH=3: line status in AH, modem status in AL.
struct SerialStatus {
    std::uint8_t line = 0;
    std::uint8_t modem = 0;
};

constexpr std::uint8_t LINE_DATA_READY = LSR_DATA_READY;
constexpr std::uint8_t LINE_TRANSMITTER_EMPTY = LSR_THR_EMPTY;
constexpr std::uint8_t MODEM_CARRIER_DETECT = MSR_DCD;

// How long AH=1 waits for the transmitter before it gives the byte up.
constexpr int BIOS_SEND_TIMEOUT_MS = 1000;

// AH=1: waits (through the time-slice release) until THR is empty, then writes the
// byte; the status is ignored. After a timeout the port counts as stalled and later
// bytes are dropped at once until the transmitter has room again, so a caller who
// stops reading costs the door one timeout, not one per byte.
void biosSerialSend(std::int16_t port, std::uint8_t byte);
// AH=1 for each byte in order, with what one call after another does to the line;
// the bytes the transmitter takes at once go as one run.
void biosSerialSendRun(std::int16_t port, const std::uint8_t* bytes, std::size_t count);
std::uint8_t biosSerialReceive(std::int16_t port);  // AH=2; 0 when nothing waits
SerialStatus biosSerialStatus(std::int16_t port);   // AH=3

// Forgets which ports were stalled (part of resetBios).
void resetSerialService();

}  // namespace platform
