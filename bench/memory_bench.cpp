// Peak resident memory of a whole session (title, menu, the 1 MiB screen non-stop,
// back to the menu, quit) under both drivers, beside `cat` of the same file into the
// same kind of socket. Both run under the measuring launcher, whose wait4() gives the
// high-water mark at exit (ru_maxrss); the goal's figure is the sysop's screen off,
// as cat runs, and the screen on is shown beside it.
//
//   memory_bench BUILD_DIR SOURCE_DIR [--driver=...] [--runs=N]
//                (and the options every benchmark takes)
#include "bench_support.h"

namespace {

using namespace bench;

constexpr int CAT_RUNS = 5;  // cat's peak moves by a few pages from run to run
constexpr double MAX_RATIO_TO_CAT = 1.3;

double catPeakKib(const Options& o, const fs::path& file) {
    std::vector<double> peaks;
    for (int run = 0; run < o.runsOr(CAT_RUNS, CAT_RUNS); ++run) {
        auto [mine, theirs] = socketPair();
        Launch l;
        l.argv = {CAT, file.string()};
        l.stdoutFd = theirs;
        l.measureMemory = true;
        Started s = launch(o, l);
        ::close(theirs);
        Caller c(mine);
        c.readToEnd();
        if (s.process.waitExit(WAIT_SECONDS) != 0) fail("cat failed");
        if (c.size() != BIG_FILE_BYTES) fail("cat gave " + std::to_string(c.size()) + " bytes");
        peaks.push_back(static_cast<double>(reportedPeakKib(s)));
    }
    return median(peaks);
}

double sessionPeakKib(const Options& o, const Node& node, LocalScreen local) {
    Door d = startDoor(o, node, local, true);
    withDoorLog(d.log, [&] {
        reachMenu(d);
        showBigScreen(d);
        quit(d);
    });
    return static_cast<double>(reportedPeakKib(d.started));
}

void benchDriver(const Options& o, Report& r, Driver driver) {
    Node node(o, driver);
    const double cat = catPeakKib(o, node.bigScreen());
    const double off = sessionPeakKib(o, node, LocalScreen::Off);
    const double on = sessionPeakKib(o, node, LocalScreen::On);
    const std::string name = driverName(driver);
    r.row(name + ", " + localName(LocalScreen::Off) + " (KiB)", off, cat, "KiB", Goal::ratioAtMost(MAX_RATIO_TO_CAT));
    r.row(name + ", " + localName(LocalScreen::On) + " (KiB)", on, cat, "KiB", Goal::none());
    r.figure("memory_peak_kib", off, "KiB", Better::Lower);
    r.figure("memory_ratio_to_cat", ratio(off, cat), "ratio", Better::Lower);
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "memory_bench", [](const Options& o, Report& r) {
        if (!o.wants("memory")) return;
        r.heading("peak resident memory of a session, beside cat of the 1 MiB file: " + machineLine(o));
        if (o.verbose) {
            // The launcher's own floor: what a command that does nothing is charged.
            Launch l;
            l.argv = {"/bin/true"};
            l.measureMemory = true;
            Started s = launch(o, l);
            s.process.waitExit(WAIT_SECONDS);
            r.note("launcher's floor (/bin/true): " + std::to_string(reportedPeakKib(s)) + " KiB");
        }
        for (Driver d : o.drivers()) benchDriver(o, r, d);
    });
}
