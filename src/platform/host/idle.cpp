// The time-slice release over poll(): the door sleeps here until a host descriptor
// has something or the bound passes.

#include "platform/host/idle.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/host/clock.h"
#include "platform/machine/com_ports.h"

namespace platform {

void (*interruptWindow)() = nullptr;

namespace detail {
std::uint64_t releases = 0;
}

namespace {

struct PollSource {
    int fd;
    short events;
    PollCallback callback;
    void* context;
};

std::vector<PollSource> sources;
std::vector<IdleHook> idleHooks;
using detail::releases;

// poll() for at most timeoutMs, a signal only shortening the wait by what has passed.
void waitForSources(std::vector<pollfd>& fds, int timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    int remaining = timeoutMs;
    for (;;) {
        int n = ::poll(fds.data(), fds.size(), remaining);
        if (n >= 0 || errno != EINTR) {
            if (n < 0)
                for (auto& p : fds) p.revents = 0;
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        remaining = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
}

void dispatchReady(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        // An earlier callback may have removed or replaced this source.
        auto it = std::find_if(sources.begin(), sources.end(),
                               [&](const PollSource& s) { return s.fd == p.fd; });
        if (it == sources.end() || !it->callback) continue;
        PollSource s = *it;
        s.callback(s.context, p.revents);
    }
}

}  // namespace

void releaseTimeSlice(int boundMs) {
    boundMs = std::max(boundMs, 0);
    // What the UARTs queued leaves before the wait (an echo at once); this also
    // sets what each wire's descriptor is waited on for, so a wire with output
    // pending ends the wait as soon as its host takes more.
    flushWires();
    // Kept between releases: an idle door wakes twenty times a second and need
    // not allocate each time.
    static std::vector<pollfd> fds;
    fds.clear();
    for (const PollSource& s : sources) fds.push_back(pollfd{s.fd, s.events, 0});

    Clock& c = clock();
    auto* virtualClock = c.isVirtual() ? dynamic_cast<VirtualClock*>(&c) : nullptr;
    if (virtualClock) {
        waitForSources(fds, 0);
        ++releases;
        dispatchReady(fds);
        virtualClock->advance(static_cast<std::int64_t>(boundMs) * 1000);
    } else {
        waitForSources(fds, boundMs);
        ++releases;  // after the wait: what arrived during it is looked for anew
        dispatchReady(fds);
    }

    // A hook may add or remove hooks; one removed meanwhile is not called.
    static std::vector<IdleHook> hooks;
    hooks = idleHooks;
    for (IdleHook h : hooks)
        if (std::find(idleHooks.begin(), idleHooks.end(), h) != idleHooks.end()) h();

    if (interruptWindow) interruptWindow();
}

void addPollSource(int fd, short events, PollCallback cb, void* context) {
    for (PollSource& s : sources) {
        if (s.fd == fd) {
            s = PollSource{fd, events, cb, context};
            return;
        }
    }
    sources.push_back(PollSource{fd, events, cb, context});
}

short pollSourceEvents(int fd) {
    for (const PollSource& s : sources)
        if (s.fd == fd) return s.events;
    return 0;
}

bool pollSourceOwnedBy(int fd, const void* context) {
    for (const PollSource& s : sources)
        if (s.fd == fd) return s.context == context;
    return false;
}

void removePollSource(int fd) {
    std::erase_if(sources, [fd](const PollSource& s) { return s.fd == fd; });
}

void addIdleHook(IdleHook hook) {
    if (hook && std::find(idleHooks.begin(), idleHooks.end(), hook) == idleHooks.end())
        idleHooks.push_back(hook);
}

void removeIdleHook(IdleHook hook) { std::erase(idleHooks, hook); }

void resetIdle() {
    sources.clear();
    idleHooks.clear();
}

}  // namespace platform
