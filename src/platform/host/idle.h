// The time-slice release: the only place the program waits. On the host clock it
// blocks in poll() on the descriptors its sources name (the sysop's terminal, the
// wires) until one has something or the wait's deadline passes: the bound the
// waiting code gives, or sooner when a source or a test's alarm must be heard by
// then. On the virtual clock it polls without blocking and moves time on to that
// deadline. Pending interrupts are delivered afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr int TIME_SLICE_MS = 50;

// A signal that ends the call cuts its wait short; once the door has taken one, the
// next release after another throws SignalEnd (signals.h).
void releaseTimeSlice(int boundMs = TIME_SLICE_MS);

// A source with nothing of its own to do by any moment.
constexpr std::int64_t NO_WAKE = INT64_MAX;

namespace detail {
extern std::uint64_t releases;
}
// How many waits of the release have ended: lets a wire ask its host once per
// wait rather than at every register read (so inline: that test is per byte).
inline std::uint64_t releaseCount() { return detail::releases; }

// One descriptor a source asks the wait to watch, and what the wait saw on it.
struct PollWatch {
    int fd = -1;  // -1: this slot watches nothing
    short events = 0;
    short revents = 0;
};

// What the release waits on: the sysop's terminal and the wires behind the COM
// ports. Each release asks every source, in the order they were added.
class PollSource {
public:
    static constexpr std::size_t MAX_WATCHES = 2;  // input and output
    using Watches = std::array<PollWatch, MAX_WATCHES>;

    virtual ~PollSource() = default;
    // Before the wait, with every slot empty: what to wait for now. Also the
    // moment to hand queued output over, so an echo leaves before the door sleeps.
    virtual void prepareWait(Watches& watches) = 0;
    // After prepareWait: the clock time (clock.h) by which this source must be
    // asked again though none of its descriptors shows anything, or NO_WAKE.
    virtual std::int64_t wakeBy(std::int64_t /*nowMicros*/) { return NO_WAKE; }
    // The wait has ended: the same slots with what each descriptor showed.
    virtual void waitEnded(const Watches& /*watches*/) {}
    // After every source has heard the end of the wait and time has moved on,
    // before pending interrupts are delivered: screen refresh, the UART's line side.
    virtual void afterRelease() {}
};

// A source added twice is asked once; one removed during a release is not asked
// again in it.
void addPollSource(PollSource& source);
void removePollSource(PollSource& source);
// The events the last release's wait watched fd for; 0 when it did not watch it.
short watchedEvents(int fd);

// Forgets every source.
void resetIdle();

}  // namespace platform
