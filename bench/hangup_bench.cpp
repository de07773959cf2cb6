// A caller who hangs up at the menu prompt: how long the node stays taken, from the
// moment his end of the socket closes to the door's exit, under both drivers, beside
// a bare process that waits in poll() on a socket and exits at its end of file.
// Medians of fresh calls; each call starts from the same logged-on PCBOARD.SYS.
//
//   hangup_bench BUILD_DIR SOURCE_DIR [--quick] [--driver=...] [--runs=N]
//                (and the options every benchmark takes)
#include <sys/syscall.h>

#include "bench_support.h"

namespace {

using namespace bench;

constexpr int RUNS = 20, RUNS_QUICK = 5;
constexpr double SETTLE_SECONDS = 0.2;  // the menu's output and the first waits
// A line that cannot come back frees the node at once: no forgiveness, no modem delays.
constexpr double MAX_HANGUP_TO_EXIT_MS = 300;

// Waits until the process has ended (not reaped yet): a pidfd turns readable at its
// exit, so the moment is not rounded to a polling step.
void waitForEnd(const Child& c) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid(), 0));
    if (fd < 0) fail(std::string("pidfd_open: ") + std::strerror(errno));
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, static_cast<int>(WAIT_SECONDS * MS_PER_SECOND))) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n != 1) fail("the process did not end");
}

// Milliseconds from the caller's close to the door's exit, which must be an orderly
// one (exit code 0).
double doorRun(const Options& o, const Node& node, const std::string& pcbSys) {
    writeFile(node.dir() / "PCB/PCBOARD.SYS", pcbSys);
    Door d = startDoor(o, node, LocalScreen::Off);
    double ms = 0;
    withDoorLog(d.log, [&] {
        reachMenu(d);
        d.caller->drainFor(SETTLE_SECONDS);
        const double t0 = now();
        d.caller.reset();  // the caller's end closed
        waitForEnd(d.started.process);
        ms = (now() - t0) * MS_PER_SECOND;
        const int code = d.started.process.waitExit(WAIT_SECONDS);
        if (code != 0) fail("the door ended with " + std::to_string(code) + " after the hang-up");
    });
    return ms;
}

double bareRun() {
    auto [peer, peerFd] = forkPeer([](int fd) {
        char buf[256];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0) continue;
            if (::read(fd, buf, sizeof buf) <= 0) return;
        }
    });
    sleepSeconds(SETTLE_SECONDS);
    const double t0 = now();
    ::close(peerFd);
    waitForEnd(peer);
    const double ms = (now() - t0) * MS_PER_SECOND;
    if (peer.waitExit(WAIT_SECONDS) != 0) fail("the bare process did not end at end of file");
    return ms;
}

void benchDriver(const Options& o, Report& r, Driver driver) {
    const int runs = o.runsOr(RUNS, RUNS_QUICK);
    Node node(o, driver);
    const std::string pcbSys = readFile(node.dir() / "PCB/PCBOARD.SYS");
    std::vector<double> door, bare;
    for (int run = 0; run < runs; ++run) {
        door.push_back(doorRun(o, node, pcbSys));
        bare.push_back(bareRun());
    }
    const double d = median(door), b = median(bare);
    r.row(std::string(driverName(driver)) + ", hang-up to exit (ms)", d, b, "ms",
          Goal::valueAtMost(MAX_HANGUP_TO_EXIT_MS));
    r.figure("hangup_to_exit_ms", d, "ms", Better::Lower);
    if (o.verbose) {
        char text[128];
        std::snprintf(text, sizeof text, "%d calls; door min %.1f max %.1f ms, bare max %.1f ms", runs,
                      percentile(door, 0), percentile(door, 1), percentile(bare, 1));
        r.note(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "hangup_bench", [](const Options& o, Report& r) {
        if (!o.wants("hangup")) return;
        r.heading("caller hangs up at the menu prompt, to the door's exit: " + machineLine(o));
        for (Driver d : o.drivers()) benchDriver(o, r, d);
    });
}
