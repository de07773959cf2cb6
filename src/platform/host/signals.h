// The signals that end a call: SIGHUP (the caller's line is gone), SIGTERM and
// SIGINT (the system stops the door). Their handler only notes them; the carrier
// watch reads the note and ends the call in order. Once the door has taken one, a
// second means "now": the next time-slice release throws SignalEnd.
#pragma once

#include <cstdint>

namespace platform {

enum class EndSignal : std::uint8_t { None, Hangup, Terminate, Interrupt };

// main() at start-up. A signal its starter set to be ignored stays ignored; the
// others are caught, which exec turns back into the default for a child (the
// sysop's shell).
void installEndSignals();
// The dispositions found before installEndSignals, and nothing noted (tests).
void removeEndSignals();

// The first of the signals that came, None before any.
EndSignal receivedEndSignal();
// That signal, once: later calls give None. From the first answer that is not
// None on, another of these signals ends the process at once.
EndSignal takeEndSignal();
// As the system names it: "SIGTERM".
const char* endSignalName(EndSignal signal);

// How many of these signals have come: a wait that a signal interrupts ends at
// once only when this moved.
std::uint32_t endSignalArrivals();

// Thrown by the release after a second signal; main() gives the line and the
// terminal back and ends by that signal (endBySignal).
struct SignalEnd {
    int signal;
};
// Throws SignalEnd, once, when a signal came after the first was taken.
void throwIfSignalEnd();
// The default action of the signal, as though no handler had been there.
[[noreturn]] void endBySignal(int signal);

}  // namespace platform
