// A 1 MiB ANSI screen shown non-stop ("1 NS" at the menu), with the sysop's screen
// off and on, under both drivers, beside `cat` of the same file into the same kind
// of socket. Both are timed from the request to the last byte: the door from the
// command's Enter to the viewer's prompt after the screen, cat from its fork to the
// end of its output. The sysop's screen is a pseudo-terminal drained all the time.
//
//   display_bench BUILD_DIR SOURCE_DIR [--quick] [--driver=...] [--runs=N]
//                 (and the options every benchmark takes)
#include "bench_support.h"

namespace {

using namespace bench;

constexpr int RUNS = 7, RUNS_QUICK = 2;
constexpr double MIN_RATIO_LOCAL_OFF = 0.5;
constexpr double MIN_RATIO_LOCAL_ON = 0.3;
// The door's processor time (user and system, every thread) per MiB shown.
constexpr double MAX_CPU_MS_PER_MIB_LOCAL_OFF = 2.0;
constexpr double MAX_CPU_MS_PER_MIB_LOCAL_ON = 3.0;
constexpr double MIB = 1 << 20;
// Beyond the file itself: a run's command echo, prompts and the way back to the menu.
constexpr std::size_t READ_SLACK = 64 * 1024;

struct CatRun {
    double mbps;
    double cpuMsPerMib;  // user and system time, from wait4
};

// `cat FILE` with its stdout on a fresh socketpair, read to the end: MB/s of the file.
CatRun catRun(const Options& o, const fs::path& file) {
    auto [mine, theirs] = socketPair();
    Launch l;
    l.argv = {CAT, file.string()};
    l.stdoutFd = theirs;
    Started s = launch(o, l);
    ::close(theirs);
    Caller c(mine);
    c.reserveMore(BIG_FILE_BYTES + READ_SLACK);
    c.readToEnd();
    const double seconds = now() - s.forkedAt;
    rusage used{};
    if (s.process.waitExit(WAIT_SECONDS, &used) != 0) fail("cat failed");
    if (c.size() != BIG_FILE_BYTES) fail("cat gave " + std::to_string(c.size()) + " bytes");
    return {static_cast<double>(BIG_FILE_BYTES) / seconds / BYTES_PER_MB,
            cpuSecondsOf(used) * MS_PER_SECOND / (BIG_FILE_BYTES / MIB)};
}

// The driver whose processor time stands in a named line, and that time.
struct Worst {
    Driver driver;
    double ms;
};

void benchSession(const Options& o, Report& r, Driver driver, LocalScreen local, std::map<std::string, Worst>& worst) {
    const int runs = o.runsOr(RUNS, RUNS_QUICK);
    Node node(o, driver);
    Door d = startDoor(o, node, local);
    std::vector<double> door, base, busy, cpu, catCpu;
    std::vector<std::uint64_t> drawn;  // bytes on the sysop's terminal
    withDoorLog(d.log, [&] {
        reachMenu(d);
        d.caller->reserveMore(static_cast<std::size_t>(runs) * (BIG_FILE_BYTES + READ_SLACK));
        for (int run = 0; run < runs; ++run) {
            const Usage u0 = usageOf(d.pid());
            const std::uint64_t drawn0 = d.sysop ? d.sysop->drawn() : 0;
            const double seconds = showBigScreen(d);
            const Usage u1 = usageOf(d.pid());
            drawn.push_back(d.sysop ? d.sysop->drawn() - drawn0 : 0);
            door.push_back(static_cast<double>(BIG_FILE_BYTES) / seconds / BYTES_PER_MB);
            busy.push_back((u1.cpuSeconds - u0.cpuSeconds) / seconds * PERCENT);
            cpu.push_back((u1.cpuSeconds - u0.cpuSeconds) * MS_PER_SECOND / (BIG_FILE_BYTES / MIB));
            const CatRun c = catRun(o, node.bigScreen());
            base.push_back(c.mbps);
            catCpu.push_back(c.cpuMsPerMib);
        }
        quit(d);
    });
    const bool on = local == LocalScreen::On;
    const double rate = median(door), cat = median(base);
    r.row(std::string(driverName(driver)) + ", " + localName(local) + " (MB/s)", rate, cat, "MB/s",
          Goal::ratioAtLeast(on ? MIN_RATIO_LOCAL_ON : MIN_RATIO_LOCAL_OFF));
    r.figure(on ? "display_mbps_local_on" : "display_mbps_local_off", rate, "MB/s", Better::Higher);
    r.figure(on ? "display_ratio_to_cat_local_on" : "display_ratio_to_cat_local_off", ratio(rate, cat), "ratio",
             Better::Higher);
    // cat's own processor time beside it, for scale: it draws no screen.
    const double ms = median(cpu);
    r.row(std::string(driverName(driver)) + ", " + localName(local) + " (CPU ms/MiB)", ms, median(catCpu), "ms",
          Goal::valueAtMost(on ? MAX_CPU_MS_PER_MIB_LOCAL_ON : MAX_CPU_MS_PER_MIB_LOCAL_OFF));
    const std::string name = on ? "display_cpu_ms_per_mib_local_on" : "display_cpu_ms_per_mib_local_off";
    r.figure(name, ms, "ms", Better::Lower);
    if (!worst.contains(name) || ms > worst[name].ms) worst[name] = {driver, ms};
    if (o.verbose) {
        std::string text = "runs (MB/s):";
        for (double v : door) text += " " + std::to_string(v).substr(0, 6);
        text += "; cat:";
        for (double v : base) text += " " + std::to_string(v).substr(0, 6);
        text += "; door busy (% of a core):";
        for (double v : busy) text += " " + std::to_string(static_cast<int>(v));
        text += "; door CPU (ms/MiB):";
        for (double v : cpu) text += " " + std::to_string(v).substr(0, 5);
        if (on) {
            text += "; drawn on the sysop's terminal (bytes):";
            for (std::uint64_t v : drawn) text += " " + std::to_string(v);
        }
        r.note(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "display_bench", [](const Options& o, Report& r) {
        if (!o.wants("display")) return;
        r.heading("1 MiB ANSI screen non-stop, beside cat of the file: " + machineLine(o));
        std::map<std::string, Worst> worst;
        for (LocalScreen local : {LocalScreen::Off, LocalScreen::On})
            for (Driver d : o.drivers()) benchSession(o, r, d, local, worst);
        for (const auto& [name, w] : worst) r.note(name + ": the " + driverName(w.driver) + " driver's, the worse");
    });
}
