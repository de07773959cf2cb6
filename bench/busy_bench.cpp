// A busy board: 64 doors on 64 nodes of one board, one USERS file for them all.
// 56 callers sit idle at the menu, 7 are shown the 1 MiB screen over and over (each
// read all the time by a process of its own), and one types at the menu prompt.
// Figures: the typing caller's echo on the busy board against the same caller alone
// (before the others start and after they have gone, same run), the idle doors'
// processor time together, and the proportional set size of an idle door.
//
// A board on fewer processors is scaled: one displaying door fewer than there are
// processors (at least one, at most 7), the idle ones kept; the echo goal is then
// judged on the scaled board, and the table says so.
//
//   busy_bench BUILD_DIR SOURCE_DIR [--quick] [--driver=...] [--samples=N] [--seconds=S]
//              (and the options every benchmark takes)
#include "bench_support.h"

namespace {

using namespace bench;

constexpr int IDLE_DOORS = 56;
constexpr int MAX_DISPLAYING_DOORS = 7;
constexpr int ECHO_JUDGED_FROM_PROCESSORS = 4;  // the echo goal is meant for a machine of this many
constexpr int ECHO_SAMPLES = 5000, ECHO_SAMPLES_QUICK = 500;
constexpr double WINDOW_SECONDS = 10, WINDOW_SECONDS_QUICK = 3;  // at least, for the idle doors
constexpr double SETTLE_SECONDS = 0.5;                           // the displays under way
constexpr double BETWEEN_KEYS_SECONDS = 0.001;
constexpr double P99 = 0.99;
constexpr double MAX_ECHO_RATIO = 1.5;
constexpr double MAX_IDLE_CPU_PERCENT = 0.5;
constexpr double MAX_PSS_KIB = 512;
// The board's USERS file: the sysop's record, then one record per caller.
constexpr int SYSOP_RECORD = 1;
constexpr int FIRST_CALLER_RECORD = 2;
// PCBOARD.DAT lines (from 1) that name the files a node shares or keeps.
constexpr std::size_t USERS_LINE = 29, CALLER_LOG_LINE = 30;
constexpr const char* BOARD_USERS = "USERS";  // in the board's folder, every door's
constexpr std::size_t READ_SLACK = 64 * 1024;

// What the board's processors allow: displaying doors, and whether that is the full board.
struct Shape {
    int processors = 0;
    int displaying = 0;
    int idle = IDLE_DOORS;
    int doors() const { return 1 + displaying + idle; }
    bool scaled() const { return displaying < MAX_DISPLAYING_DOORS; }
};

Shape shapeFor(int processors) {
    Shape s;
    s.processors = processors;
    s.displaying = std::clamp(processors - 1, 1, MAX_DISPLAYING_DOORS);
    return s;
}

std::string nodeName(int node) {
    char name[16];
    std::snprintf(name, sizeof name, "NODE%02d", node);
    return name;
}

// One board folder: the door's files (configuration, screens, colours, the goodbye
// under PCB/) and the USERS file shared by all, and a folder per node with its own
// PCBOARD.DAT (pointing at the shared USERS, its own caller log) and PCBOARD.SYS
// (its caller on a record of their own). The doors run in the board's folder.
class Board {
public:
    Board(const Options& o, Driver driver, int nodes) {
        char pattern[] = "/tmp/quorla-busy-XXXXXX";
        if (!::mkdtemp(pattern)) fail("mkdtemp");
        dir_ = pattern;
        fs::copy(o.source / "demo", dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        writeFile(dir_ / BIG_SCREEN, bigAnsiScreen(BIG_FILE_BYTES));
        useDriver(dir_ / "QUORLA.CNF", driver);

        const std::string demoUsers = readFile(dir_ / "PCB/USERS");
        auto record = [&demoUsers](int n) { return demoUsers.substr((n - 1) * USERS_RECORD_BYTES, USERS_RECORD_BYTES); };
        std::string users = record(SYSOP_RECORD);
        for (int n = 0; n < nodes; ++n) users += record(DEMO_CALLER_RECORD);
        writeFile(dir_ / BOARD_USERS, users);

        const std::string demoDat = readFile(dir_ / "PCB/PCBOARD.DAT");
        // Nothing of the sample node's own is left to be taken by mistake.
        for (const char* f : {"PCB/USERS", "PCB/PCBOARD.DAT", "PCB/PCBOARD.SYS"}) fs::remove(dir_ / f);
        for (int n = 1; n <= nodes; ++n) {
            const std::string name = nodeName(n);
            fs::create_directory(dir_ / name);
            writeFile(dir_ / name / "PCBOARD.DAT", withLines(demoDat, {{USERS_LINE, BOARD_USERS},
                                                                       {CALLER_LOG_LINE, name + "\\CALLER"}}));
            writePcbSys(o, dir_ / name / "PCBOARD.SYS", FIRST_CALLER_RECORD + n - 1);
        }
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The door of node `n` (from 1), its caller at the title screen.
    Door start(const Options& o, int n) const {
        const std::string name = nodeName(n);
        return startDoorIn(o, dir_, name, dir_ / name / "door.log", LocalScreen::Off);
    }

private:
    // CR LF lines, numbered from 1, some replaced.
    static std::string withLines(const std::string& text, const std::map<std::size_t, std::string>& replace) {
        std::string out;
        std::size_t line = 1, at = 0;
        while (at < text.size()) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            const auto r = replace.find(line);
            out += r != replace.end() ? r->second : text.substr(at, end - at);
            if (end < text.size()) out += "\r\n";
            at = end + 2;
            ++line;
        }
        return out;
    }

    fs::path dir_;
};

// ---- the displaying callers ---------------------------------------------------------

// Shared with the displaying callers' processes (lock-free atomics, so across fork).
struct DisplayControl {
    std::atomic<int> stop{0};
    std::atomic<std::uint64_t> shown[MAX_DISPLAYING_DOORS];
};

// Reads the line until `text` shows after `from` in `got`; false on end or a hang.
bool readUntil(int fd, std::string& got, std::string_view text, std::size_t from) {
    char buf[65536];
    std::size_t searched = from;
    const double deadline = now() + WAIT_SECONDS;
    for (;;) {
        if (got.size() >= from) {
            const std::size_t start = std::max(from, searched >= text.size() ? searched - text.size() : 0);
            if (got.find(text, start) != std::string::npos) return true;
            searched = got.size();
        }
        if (now() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// A displaying caller, in a process of its own: "1 NS", the screen to its prompt,
// back to the menu, again, until told to stop; the door is then at the menu.
[[noreturn]] void showForever(int fd, DisplayControl* control, int index) {
    for (int other = STDERR_FILENO + 1; other < DESCRIPTORS_TO_CLOSE; ++other)
        if (other != fd) ::close(other);
    std::string got;
    got.reserve(BIG_FILE_BYTES + READ_SLACK);
    try {
        while (control->stop.load() == 0) {
            got.clear();
            sendAll(fd, SHOW_BIG_SCREEN);
            if (!readUntil(fd, got, VIEWER_PROMPT, BIG_FILE_BYTES)) ::_exit(1);
            const std::size_t prompt = got.size();
            sendAll(fd, BACK_TO_MENU);
            if (!readUntil(fd, got, MENU_PROMPT, prompt)) ::_exit(1);
            control->shown[index].fetch_add(1);
        }
    } catch (const std::exception&) {
        ::_exit(1);
    }
    ::_exit(0);
}

class Displays {
public:
    Displays() {
        void* shared = ::mmap(nullptr, sizeof(DisplayControl), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) fail("mmap");
        control_ = new (shared) DisplayControl();
    }
    ~Displays() {
        control_->stop.store(1);
        readers_.clear();
        ::munmap(control_, sizeof(DisplayControl));
    }
    Displays(const Displays&) = delete;
    Displays& operator=(const Displays&) = delete;

    void start(Door& d) {
        const int index = static_cast<int>(readers_.size());
        const int fd = d.caller->fd();
        DisplayControl* control = control_;
        const pid_t pid = ::fork();
        if (pid < 0) fail("fork");
        if (pid == 0) showForever(fd, control, index);
        readers_.emplace_back(pid);
    }
    // Each caller finishes the screen under way and leaves its door at the menu.
    void stop() {
        control_->stop.store(1);
        for (Child& c : readers_)
            if (c.waitExit(WAIT_SECONDS) != 0) fail("a displaying caller could not go on (a door stopped or hung)");
        readers_.clear();
    }
    std::uint64_t shown() const {
        std::uint64_t n = 0;
        for (const auto& s : control_->shown) n += s.load();
        return n;
    }

private:
    DisplayControl* control_ = nullptr;
    std::vector<Child> readers_;
};

// ---- the figures --------------------------------------------------------------------

// A line of /proc/PID/smaps_rollup in KiB ("Pss:", "Rss:", ...).
double smapsKib(pid_t pid, std::string_view field) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size());
    fail("no " + std::string(field) + " in /proc/" + std::to_string(pid) + "/smaps_rollup");
}

// The typing caller: a letter, then Backspace, at the menu prompt, as line_bench types.
void type(Caller& c, int samples, std::vector<double>& into) {
    for (int i = 0; i < samples; ++i) {
        const bool letter = i % 2 == 0;
        into.push_back(c.echoMs(letter ? "a" : "\b", letter ? "a" : "\b \b"));
        sleepSeconds(BETWEEN_KEYS_SECONDS);
    }
}

// Q at the menu of every door, then each one's orderly end.
void quitAll(std::vector<Door>& doors) {
    std::vector<std::size_t> from;
    for (Door& d : doors) {
        from.push_back(d.caller->size());
        d.caller->send(QUIT);
    }
    for (std::size_t i = 0; i < doors.size(); ++i) {
        Door& d = doors[i];
        withDoorLog(d.log, [&] {
            d.caller->waitFor("Please wait", from[i]);
            d.caller->readToEnd();
            const int code = d.started.process.waitExit(WAIT_SECONDS);
            if (code != 0) fail("the door ended with " + std::to_string(code));
        });
    }
}

void benchBoard(const Options& o, Report& r, Driver driver, const Shape& shape) {
    const int samples = o.samples > 0 ? o.samples : o.quick ? ECHO_SAMPLES_QUICK : ECHO_SAMPLES;
    const double window = o.seconds > 0 ? o.seconds : o.quick ? WINDOW_SECONDS_QUICK : WINDOW_SECONDS;
    char text[192];
    std::snprintf(text, sizeof text, "%s driver: %d doors on %d nodes, one USERS file: %d idle, %d displaying, 1 typing",
                  driverName(driver), shape.doors(), shape.doors(), shape.idle, shape.displaying);
    r.heading(text);
    if (shape.scaled()) {
        std::snprintf(text, sizeof text,
                      "(scaled to %d processors: %d of the %d displaying doors, the idle ones kept; the echo goal "
                      "is judged on this board)",
                      shape.processors, shape.displaying, MAX_DISPLAYING_DOORS);
        r.note(text);
    }
    Board board(o, driver, shape.doors());

    // The typing caller alone, half its keys before the others come, half after they go.
    Door typist = board.start(o, 1);
    std::vector<double> alone, busy;
    withDoorLog(typist.log, [&] {
        reachMenu(typist);
        type(*typist.caller, samples / 2, alone);
    });

    std::vector<Door> displaying, idle;
    for (int n = 0; n < shape.displaying; ++n) displaying.push_back(board.start(o, 2 + n));
    for (int n = 0; n < shape.idle; ++n) idle.push_back(board.start(o, 2 + shape.displaying + n));
    for (auto* group : {&displaying, &idle})
        for (Door& d : *group) withDoorLog(d.log, [&] { reachMenu(d); });

    Displays displays;
    for (Door& d : displaying) displays.start(d);
    sleepSeconds(SETTLE_SECONDS);

    std::vector<std::size_t> sent;
    std::vector<Usage> u0;
    for (Door& d : idle) {
        d.caller->pump(0);
        sent.push_back(d.caller->size());
        u0.push_back(usageOf(d.pid()));
    }
    const std::uint64_t shown0 = displays.shown();
    const double t0 = now();
    withDoorLog(typist.log, [&] { type(*typist.caller, samples, busy); });
    if (now() - t0 < window) sleepSeconds(window - (now() - t0));
    double idleCpu = 0;
    long wakeups = 0;
    for (std::size_t i = 0; i < idle.size(); ++i) {
        const Usage u1 = usageOf(idle[i].pid());
        idleCpu += u1.cpuSeconds - u0[i].cpuSeconds;
        wakeups += u1.wakeups - u0[i].wakeups;
    }
    const double dt = now() - t0;
    std::vector<double> pss;
    for (Door& d : idle) pss.push_back(smapsKib(d.pid(), "Pss:"));
    const std::uint64_t shown = displays.shown() - shown0;
    std::string idleSpoke;
    for (std::size_t i = 0; i < idle.size(); ++i) {
        idle[i].caller->pump(0);
        if (idle[i].caller->size() != sent[i]) idleSpoke += " " + nodeName(2 + shape.displaying + static_cast<int>(i));
    }
    if (o.verbose) {
        const pid_t one = idle.front().pid();
        std::snprintf(text, sizeof text,
                      "an idle door: Rss %.0f, Pss %.0f (anonymous %.0f, file %.0f), private dirty %.0f KiB",
                      smapsKib(one, "Rss:"), smapsKib(one, "Pss:"), smapsKib(one, "Pss_Anon:"),
                      smapsKib(one, "Pss_File:"), smapsKib(one, "Private_Dirty:"));
        r.note(text);
    }

    displays.stop();
    quitAll(displaying);
    quitAll(idle);
    withDoorLog(typist.log, [&] {
        type(*typist.caller, samples - samples / 2, alone);
        quit(typist);
    });

    const double busy50 = median(busy), alone50 = median(alone);
    const double busy99 = percentile(busy, P99), alone99 = percentile(alone, P99);
    const double cpuPercent = idleCpu / dt * PERCENT;
    const double pssMedian = median(pss);
    r.row("typing caller's echo median (ms)", busy50, alone50, "ms", Goal::none());
    r.row("typing caller's echo p99 (ms)", busy99, alone99, "ms", Goal::ratioAtMost(MAX_ECHO_RATIO));
    r.valueRow("idle doors' CPU (% of one core)", cpuPercent, "%", Goal::valueAtMost(MAX_IDLE_CPU_PERCENT));
    r.valueRow("idle doors' wake-ups, per door", static_cast<double>(wakeups) / dt / static_cast<double>(idle.size()),
            "/s", Goal::none());
    r.valueRow("idle door's Pss, median (KiB)", pssMedian, "KiB", Goal::valueAtMost(MAX_PSS_KIB));
    r.valueRow("idle door's Pss, largest (KiB)", percentile(pss, 1), "KiB", Goal::none());
    r.valueRow("displaying doors' screens (MB/s)",
            static_cast<double>(shown) * static_cast<double>(BIG_FILE_BYTES) / dt / BYTES_PER_MB, "MB/s", Goal::none());
    std::snprintf(text, sizeof text, "window %.2f s; %d echo samples alone, %d busy; %llu screens shown", dt,
                  static_cast<int>(alone.size()), static_cast<int>(busy.size()), static_cast<unsigned long long>(shown));
    r.note(text);
    if (!idleSpoke.empty()) r.note("(idle doors that sent something while idle:" + idleSpoke + ")");
    r.figure("busy_echo_ratio_p99", ratio(busy99, alone99), "ratio", Better::Lower);
    r.figure("busy_echo_latency_ms_p99", busy99, "ms", Better::Lower);
    r.figure("busy_idle_cpu_percent_total", cpuPercent, "%", Better::Lower);
    r.figure("busy_pss_kib_per_node", pssMedian, "KiB", Better::Lower);
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "busy_bench", [](const Options& o, Report& r) {
        if (!o.wants("busy")) return;
        const Shape shape = shapeFor(processorsAvailable());
        r.heading("a busy board: " + machineLine(o));
        if (shape.processors < ECHO_JUDGED_FROM_PROCESSORS)
            r.note("(fewer than " + std::to_string(ECHO_JUDGED_FROM_PROCESSORS) +
                   " processors: the echo goal is meant for 4 or more, judged here on the scaled board)");
        for (Driver d : o.drivers()) benchBoard(o, r, d, shape);
    });
}
