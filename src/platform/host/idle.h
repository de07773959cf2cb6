// The time-slice release: the only place the program waits. On the host clock it
// blocks in poll() on every host descriptor (console, wires) until input arrives or
// the bound passes; on the virtual clock it polls without blocking and moves time on.
// Either way pending interrupts are delivered afterwards.
#pragma once

#include <cstdint>

namespace platform {

constexpr int TIME_SLICE_MS = 50;

void releaseTimeSlice(int boundMs = TIME_SLICE_MS);

namespace detail {
extern std::uint64_t releases;
}
// How many waits of the release have ended: lets a wire ask its host once per
// wait rather than at every register read (so inline: that test is per byte).
inline std::uint64_t releaseCount() { return detail::releases; }

// Host descriptors to wait on, registered by the console backend and the wires.
using PollCallback = void (*)(void* context, short revents);
void addPollSource(int fd, short events, PollCallback cb, void* context);
void removePollSource(int fd);
// The events fd is waited on for; 0 when it is not registered.
short pollSourceEvents(int fd);
// fd is registered with this context (no one has registered it since).
bool pollSourceOwnedBy(int fd, const void* context);
// Called once per release, after polling (screen refresh, wire flushes).
using IdleHook = void (*)();
void addIdleHook(IdleHook hook);
void removeIdleHook(IdleHook hook);

// The interrupt window of a release: called after each one, once polling and the
// idle hooks are done. The serial machine model sets it to deliver pending UART
// interrupts; null while no model is installed. resetIdle leaves it alone.
extern void (*interruptWindow)();

void resetIdle();

}  // namespace platform
