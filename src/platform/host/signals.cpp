#include "platform/host/signals.h"

#include <signal.h>

#include <array>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::array<int, 3> ENDING = {SIGHUP, SIGTERM, SIGINT};

// Written by the handler, read by the one flow of the door.
volatile sig_atomic_t firstSignal = 0;    // the first that came, 0 before any
volatile sig_atomic_t firstTaken = 0;     // the door has begun to end on it
volatile sig_atomic_t forcingSignal = 0;  // one that came after that, not yet thrown
volatile sig_atomic_t arrivals = 0;

std::array<struct sigaction, ENDING.size()> previous{};
bool installed = false;

void onEndSignal(int signal) {
    arrivals = arrivals + 1;  // the three block each other: no increment is lost
    if (firstTaken) forcingSignal = signal;
    else if (firstSignal == 0) firstSignal = signal;
}

EndSignal fromNumber(int signal) {
    switch (signal) {
        case SIGHUP: return EndSignal::Hangup;
        case SIGTERM: return EndSignal::Terminate;
        case SIGINT: return EndSignal::Interrupt;
        default: return EndSignal::None;
    }
}

void forgetNotes() {
    firstSignal = 0;
    firstTaken = 0;
    forcingSignal = 0;
    arrivals = 0;
}

}  // namespace

void installEndSignals() {
    if (installed) return;
    struct sigaction caught {};
    caught.sa_handler = onEndSignal;
    sigemptyset(&caught.sa_mask);
    for (int signal : ENDING) sigaddset(&caught.sa_mask, signal);
    // Every other call restarts; poll() never does, and that is the wait to cut short.
    caught.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < ENDING.size(); ++i) {
        if (::sigaction(ENDING[i], nullptr, &previous[i]) != 0) continue;
        // Ignored by whoever started the door (nohup, a background job): their choice.
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
        ::sigaction(ENDING[i], &caught, nullptr);
    }
    installed = true;
}

void removeEndSignals() {
    if (installed)
        for (std::size_t i = 0; i < ENDING.size(); ++i) ::sigaction(ENDING[i], &previous[i], nullptr);
    installed = false;
    forgetNotes();
}

EndSignal receivedEndSignal() { return fromNumber(firstSignal); }

EndSignal takeEndSignal() {
    // One that comes between the look and the mark is merged with the first: it
    // came before the door began to end.
    if (firstTaken || firstSignal == 0) return EndSignal::None;
    firstTaken = 1;
    return fromNumber(firstSignal);
}

const char* endSignalName(EndSignal signal) {
    switch (signal) {
        case EndSignal::Hangup: return "SIGHUP";
        case EndSignal::Terminate: return "SIGTERM";
        case EndSignal::Interrupt: return "SIGINT";
        case EndSignal::None: break;
    }
    return "";
}

std::uint32_t endSignalArrivals() { return static_cast<std::uint32_t>(arrivals); }

void throwIfSignalEnd() {
    const int signal = forcingSignal;
    if (signal == 0) return;
    forcingSignal = 0;
    throw SignalEnd{signal};
}

void endBySignal(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process.
    std::_Exit(128 + signal);
}

}  // namespace platform
