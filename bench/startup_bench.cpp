// Start-up: from the fork of the door to the first byte of its title on the caller's
// socket, with a USERS file of one record and of 65,535 (the caller's record near the
// end), under both drivers, beside a shell printing the door's own title from a file
// (`/bin/sh -c 'cat FILE'`) to the same kind of socket. Medians of alternating runs;
// each door is stopped by its id once its title is out, before it writes anything.
//
//   startup_bench BUILD_DIR SOURCE_DIR [--quick] [--driver=...] [--runs=N]
//                 (and the options every benchmark takes)
#include "bench_support.h"

namespace {

using namespace bench;

constexpr int RUNS = 21, RUNS_QUICK = 5;
constexpr int MOST_USERS = 65535;                    // the record number's 16 bits
constexpr int CALLER_NEAR_END = MOST_USERS - 1;      // not the last: a reader that only seeks to the end shows
constexpr const char* TITLE_FILE = "title.ans";      // the door's title as it reached the caller
constexpr double MAX_RATIO_TO_SHELL = 1.3;

struct FirstByte {
    double ms = 0;
    std::string received;  // up to the title's prompt (the door) or everything (the shell)
};

// Seconds from the fork to the first byte on the socket that the process's
// stdout or wire is on.
double waitFirstByte(Caller& c, const Started& s) {
    while (c.size() == 0) {
        if (c.ended()) fail("the line ended before its first byte");
        if (now() - s.forkedAt > WAIT_SECONDS) fail("no first byte");
        c.pump(static_cast<int>(WAIT_SECONDS * MS_PER_SECOND));
    }
    return (now() - s.forkedAt) * MS_PER_SECOND;
}

FirstByte doorRun(const Options& o, const Node& node) {
    Door d = startDoor(o, node, LocalScreen::Off);
    FirstByte f;
    withDoorLog(d.log, [&] {
        f.ms = waitFirstByte(*d.caller, d.started);
        const std::size_t end = d.caller->waitFor(TITLE_PROMPT, 0);
        f.received = d.caller->received().substr(0, end);
    });
    d.started.process.stop();
    return f;
}

FirstByte shellRun(const Options& o, const fs::path& titleFile) {
    auto [mine, theirs] = socketPair();
    Launch l;
    l.argv = {SHELL, "-c", "cat '" + titleFile.string() + "'"};
    l.stdoutFd = theirs;
    Started s = launch(o, l);
    ::close(theirs);
    Caller c(mine);
    FirstByte f;
    f.ms = waitFirstByte(c, s);
    c.readToEnd();
    if (s.process.waitExit(WAIT_SECONDS) != 0) fail("the shell failed");
    f.received = c.received();
    return f;
}

void benchDriver(const Options& o, Report& r, Driver driver) {
    const int runs = o.runsOr(RUNS, RUNS_QUICK);
    Node one(o, driver), many(o, driver);
    one.setUsers(1, 1);
    many.setUsers(MOST_USERS, CALLER_NEAR_END);
    // The shell prints what the door sent; the first runs also warm the caches.
    const fs::path title = one.dir() / TITLE_FILE;
    writeFile(title, doorRun(o, one).received);
    doorRun(o, many);
    if (shellRun(o, title).received != readFile(title)) fail("the shell printed something else");

    std::vector<double> doorOne, doorMany, shell;
    for (int run = 0; run < runs; ++run) {
        doorOne.push_back(doorRun(o, one).ms);
        doorMany.push_back(doorRun(o, many).ms);
        shell.push_back(shellRun(o, title).ms);
    }
    const double a = median(doorOne), b = median(doorMany), s = median(shell);
    const std::string name = driverName(driver);
    r.row(name + ", 1 USERS record (ms)", a, s, "ms", Goal::ratioAtMost(MAX_RATIO_TO_SHELL));
    r.row(name + ", 65535 USERS records (ms)", b, s, "ms", Goal::ratioAtMost(MAX_RATIO_TO_SHELL));
    r.figure("startup_ms", a, "ms", Better::Lower);
    r.figure("startup_ms_65535_users", b, "ms", Better::Lower);
    r.figure("startup_ratio", std::max(ratio(a, s), ratio(b, s)), "ratio", Better::Lower);
    if (o.verbose) {
        char text[160];
        std::snprintf(text, sizeof text, "%d runs; p90 door %.3f / %.3f ms, shell %.3f ms; title %zu bytes", runs,
                      percentile(doorOne, 0.9), percentile(doorMany, 0.9), percentile(shell, 0.9),
                      static_cast<std::size_t>(fs::file_size(title)));
        r.note(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "startup_bench", [](const Options& o, Report& r) {
        if (!o.wants("startup")) return;
        r.heading("start-up to the title's first byte, beside a shell printing it: " + machineLine(o));
        for (Driver d : o.drivers()) benchDriver(o, r, d);
    });
}
