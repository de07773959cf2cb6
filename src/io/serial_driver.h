// The port operations the rest of the toolkit uses; each picks the BIOS or the
// interrupt driver by useBios at the moment of the call.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/session_state.h"

void ringReset(RingBuffer& r);
void ringPut(RingBuffer& r, std::uint8_t b);
// ringPut of each byte in order; the caller has checked the room.
void ringPutAll(RingBuffer& r, std::string_view bytes);
std::uint8_t ringTake(RingBuffer& r);

void selectPort(std::int16_t n);
void openPort();
void closePort();
void flushOutput();
bool carrierDetect();
bool charAvailable();
std::uint8_t readChar();
void writeString(std::string_view text);
void lowerDtr();
void raiseDtr();
// The caller's line cannot come back (a socket or pipe at its end, a pseudo-terminal
// hung up, a SIGHUP): a carrier drop then is no short drop to forgive.
bool lineGoneForGood();
// The modem's pauses (before the hang-up, in the off-hook sequence, the UART's
// settling at close) have someone to wait for: a modem may be there, or the line
// is up. Gone for good with no modem behind it, they would wait for nothing.
bool modemPausesNeeded();
