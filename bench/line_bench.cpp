// The caller's line while nothing is shown: what the door costs idle at the menu
// prompt, and how soon one key typed there comes back, under both drivers. The idle
// baseline is a bare process waking at the door's own measured rate, the echo
// baseline a bare socket echo alternating with the door's; on a shared machine this
// floor is of the same order as the door, so the ratio is what compares.
//
//   line_bench BUILD_DIR SOURCE_DIR [--quick] [--only=idle|echo] [--driver=...]
//              [--samples=N] [--seconds=S] (and the options every benchmark takes)
#include "bench_support.h"

namespace {

using namespace bench;

constexpr double IDLE_SECONDS = 10, IDLE_SECONDS_QUICK = 3;
constexpr double SETTLE_SECONDS = 0.5;  // the menu's output and the first waits
constexpr int ECHO_SAMPLES = 5000, ECHO_SAMPLES_QUICK = 500;
constexpr double BETWEEN_KEYS_SECONDS = 0.001;
constexpr double P99 = 0.99;
// The goals: at most one wake-up a second (one more over the window for its edges),
// echo at most 1.1 times the bare echo's. Idle processor time is shown beside a
// process waking as often, with no goal: at one wake a second both are a few
// thousandths of a percent, and the waker's own figure moves more between runs
// than the door's between versions.
constexpr double MAX_WAKEUPS_PER_SECOND = 1;
constexpr double MAX_ECHO_RATIO = 1.1;

// A process that only waits in poll() on a quiet socket for `period` seconds at a
// time, over `seconds`: its processor time and wake-ups.
Usage bareWaker(double period, double seconds) {
    auto [peer, peerFd] = forkPeer([period](int fd) {
        const timespec timeout = toTimespec(period);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::ppoll(&p, 1, &timeout, nullptr) > 0) return;
        }
    });
    sleepSeconds(SETTLE_SECONDS);
    const Usage u0 = usageOf(peer.pid());
    const double t0 = now();
    sleepSeconds(seconds);
    const Usage u1 = usageOf(peer.pid());
    const double dt = now() - t0;
    peer.stop();
    ::close(peerFd);
    return {(u1.cpuSeconds - u0.cpuSeconds) / dt, static_cast<long>(u1.wakeups - u0.wakeups)};
}

// Idle at the menu prompt over the window; then the bare process, waking at the
// door's measured rate, over as long.
void measureIdle(const Options& o, Report& r, Door& d) {
    const double window = o.seconds > 0 ? o.seconds : o.quick ? IDLE_SECONDS_QUICK : IDLE_SECONDS;
    d.caller->drainFor(SETTLE_SECONDS);
    const std::size_t before = d.caller->size();
    const Usage u0 = usageOf(d.pid());
    const double t0 = now();
    sleepSeconds(window);
    const Usage u1 = usageOf(d.pid());
    const double dt = now() - t0;
    const long wakeups = u1.wakeups - u0.wakeups;
    const double doorCpu = (u1.cpuSeconds - u0.cpuSeconds) / dt * PERCENT;
    const double doorRate = static_cast<double>(wakeups) / dt;
    // A door that never woke is held against one wake over the window.
    const double period = dt / static_cast<double>(std::max(1L, wakeups));
    const Usage base = bareWaker(period, window);
    const double baseCpu = base.cpuSeconds * PERCENT;
    const double baseRate = static_cast<double>(base.wakeups) / window;
    r.row("idle CPU (% of one core)", doorCpu, baseCpu, "%", Goal::none());
    r.row("idle wake-ups per second", doorRate, baseRate, "/s",
          Goal::valueAtMost(MAX_WAKEUPS_PER_SECOND + 1 / window));
    r.figure("idle_cpu_percent", doorCpu, "%", Better::Lower);
    r.figure("idle_cpu_ratio", ratio(doorCpu, baseCpu), "ratio", Better::Lower);
    r.figure("idle_wakeups_per_s", doorRate, "/s", Better::Lower);
    d.caller->pump(0);
    if (d.caller->size() != before) r.note("(the door sent " + std::to_string(d.caller->size() - before) + " bytes while idle)");
    if (o.verbose) {
        char text[128];
        std::snprintf(text, sizeof text, "window %.2f s: door %ld wake-ups, baseline period %.1f ms, %ld wake-ups", dt,
                      wakeups, period * MS_PER_SECOND, base.wakeups);
        r.note(text);
    }
}

// Keys typed at the menu prompt (a letter, then Backspace, so the line never
// fills), alternating with the same keys sent to a bare echo process.
void measureEcho(const Options& o, Report& r, Door& d) {
    const int samples = o.samples > 0 ? o.samples : o.quick ? ECHO_SAMPLES_QUICK : ECHO_SAMPLES;
    auto [peer, peerFd] = forkPeer([](int fd) {
        char buf[256];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return;
            if (::write(fd, buf, static_cast<std::size_t>(n)) != n) return;
        }
    });
    Caller bare(peerFd);
    std::vector<double> door, base;
    for (int i = 0; i < samples; ++i) {
        const bool letter = i % 2 == 0;
        door.push_back(d.caller->echoMs(letter ? "a" : "\b", letter ? "a" : "\b \b"));
        sleepSeconds(BETWEEN_KEYS_SECONDS);
        base.push_back(bare.echoMs(letter ? "a" : "\b", letter ? "a" : "\b"));
        sleepSeconds(BETWEEN_KEYS_SECONDS);
    }
    peer.stop();
    const double p50 = median(door), p99 = percentile(door, P99);
    const double b50 = median(base), b99 = percentile(base, P99);
    r.row("echo median (ms)", p50, b50, "ms", Goal::ratioAtMost(MAX_ECHO_RATIO));
    r.row("echo p99 (ms)", p99, b99, "ms", Goal::ratioAtMost(MAX_ECHO_RATIO));
    r.figure("echo_latency_ms_p50", p50, "ms", Better::Lower);
    r.figure("echo_latency_ms_p99", p99, "ms", Better::Lower);
    r.figure("echo_ratio_p50", ratio(p50, b50), "ratio", Better::Lower);
    r.figure("echo_ratio_p99", ratio(p99, b99), "ratio", Better::Lower);
    if (o.verbose) {
        char text[128];
        std::snprintf(text, sizeof text, "%d samples; max door %.3f ms, bare %.3f ms", samples,
                      percentile(door, 1), percentile(base, 1));
        r.note(text);
    }
}

void benchDriver(const Options& o, Report& r, Driver driver) {
    r.heading(std::string(driverName(driver)) + " driver, " + localName(LocalScreen::Off));
    Node node(o, driver);
    Door d = startDoor(o, node, LocalScreen::Off);
    withDoorLog(d.log, [&] {
        reachMenu(d);
        if (o.wants("idle")) measureIdle(o, r, d);
        if (o.wants("echo")) measureEcho(o, r, d);
        quit(d);
    });
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "line_bench", [](const Options& o, Report& r) {
        if (!o.wants("idle") && !o.wants("echo")) return;
        r.heading("caller's line at the menu prompt: " + machineLine(o));
        for (Driver d : o.drivers()) benchDriver(o, r, d);
    });
}
