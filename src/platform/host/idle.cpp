// The time-slice release over poll(): the door sleeps here until a host descriptor
// has something or the deadline passes.

#include "platform/host/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/signals.h"
#include "platform/machine/cpu.h"

namespace platform {

namespace detail {
std::uint64_t releases = 0;
}

namespace {

struct Registered {
    PollSource* source;
    PollSource::Watches watches;
};

std::vector<Registered> sources;
using detail::releases;
// The sources as the running release found them, and whether one was added or
// removed since: until then each is the list's own entry, at its place, and
// needs no looking up. Kept between releases: a busy door waits often and need
// not allocate each time.
std::vector<PollSource*> present;
bool sourcesMoved = false;
std::vector<pollfd> fds;

constexpr std::int64_t MICROS_PER_MS = 1000;

// poll() for at most timeoutMs. A signal that ends the call, come since the
// release began, ends the wait, so that the door answers it within the slice; any
// other signal only shortens the wait by what has passed.
void waitForSources(std::vector<pollfd>& watched, int timeoutMs, std::uint32_t endSignalsBefore) {
    const std::int64_t deadline = exactSteadyMicros() + timeoutMs * MICROS_PER_MS;
    int remaining = timeoutMs;
    while (endSignalArrivals() == endSignalsBefore) {
        if (::poll(watched.data(), watched.size(), remaining) >= 0) return;
        if (errno != EINTR) break;
        // Whole milliseconds left, rounded down as before: a wait never outlasts its bound.
        remaining = static_cast<int>(std::max<std::int64_t>((deadline - exactSteadyMicros()) / MICROS_PER_MS, 0));
    }
    for (auto& p : watched) p.revents = 0;
}

// The poll() timeout that ends the wait no earlier than `micros` from now.
int timeoutFor(std::int64_t micros) {
    if (micros <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>((micros + MICROS_PER_MS - 1) / MICROS_PER_MS, INT_MAX));
}

Registered* find(const PollSource* source) {
    auto it = std::find_if(sources.begin(), sources.end(), [&](const Registered& r) { return r.source == source; });
    return it == sources.end() ? nullptr : &*it;
}

// Calls `step` for each source that was there when the release began and still is:
// a source may add or remove sources (a wire replaced, a terminal lost).
template <typename Step>
void forEachSource(Step step) {
    for (std::size_t i = 0; i < present.size(); ++i)
        if (Registered* r = sourcesMoved ? find(present[i]) : &sources[i]) step(*r);
}

}  // namespace

void releaseTimeSlice(int boundMs) {
    // Not inside an interrupt handler, nor where the flag is held off: the throw
    // would leave it clear. The next release with interrupts on throws instead.
    if (interruptsEnabled()) throwIfSignalEnd();
    const std::uint32_t endSignalsBefore = endSignalArrivals();
    boundMs = std::max(boundMs, 0);
    present.clear();
    for (const Registered& r : sources) present.push_back(r.source);
    sourcesMoved = false;

    forEachSource([](Registered& r) {
        r.watches = {};
        r.source->prepareWait(r.watches);
    });
    fds.clear();
    for (const Registered& r : sources)
        for (const PollWatch& w : r.watches)
            if (w.fd >= 0) fds.push_back(pollfd{w.fd, w.events, 0});

    // The wait ends by the bound, or by the earliest moment a source asks for.
    Clock& c = clock();
    auto* virtualClock = c.isVirtual() ? dynamic_cast<VirtualClock*>(&c) : nullptr;
    const std::int64_t now = c.nowMicros();
    std::int64_t sleep = static_cast<std::int64_t>(boundMs) * MICROS_PER_MS;
    forEachSource([&](Registered& r) {
        const std::int64_t due = r.source->wakeBy(now);
        if (due != NO_WAKE) sleep = std::min(sleep, std::max<std::int64_t>(due - now, 0));
    });
    if (virtualClock) {
        const std::int64_t alarm = virtualClock->nextAlarm();
        if (alarm != VirtualClock::NO_ALARM) sleep = std::min(sleep, alarm - now);
    }
    waitForSources(fds, virtualClock ? 0 : timeoutFor(sleep), endSignalsBefore);
    ++releases;  // after the wait: what arrived during it is looked for anew

    // The descriptors went out in source order; their answers come back so.
    std::size_t next = 0;
    for (Registered& r : sources)
        for (PollWatch& w : r.watches)
            if (w.fd >= 0 && next < fds.size()) w.revents = fds[next++].revents;
    forEachSource([](Registered& r) { r.source->waitEnded(r.watches); });

    // Exactly the sleep asked for, so what is due at a moment happens at it.
    if (virtualClock) virtualClock->advance(sleep);

    forEachSource([](Registered& r) { r.source->afterRelease(); });
    interruptWindowNow();
}

void addPollSource(PollSource& source) {
    if (find(&source)) return;
    sources.push_back(Registered{&source, {}});
    sourcesMoved = true;
}

void removePollSource(PollSource& source) {
    if (std::erase_if(sources, [&](const Registered& r) { return r.source == &source; }) != 0) sourcesMoved = true;
}

short watchedEvents(int fd) {
    short events = 0;
    for (const Registered& r : sources)
        for (const PollWatch& w : r.watches)
            if (w.fd == fd) events |= w.events;
    return events;
}

void resetIdle() {
    sources.clear();
    sourcesMoved = true;
}

}  // namespace platform
