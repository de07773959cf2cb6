// The caller's line, measured on the built door: idle cost at the menu prompt, the
// echo of one key, and a 1 MiB ANSI screen shown non-stop, under both drivers. The
// door runs on a copy of the sample node with its COM1 wire on a socketpair, as the
// end-to-end tests run it. Every figure is printed beside a baseline measured in the
// same run (a bare poll loop, a bare socket echo, a bare write loop), because this
// machine's own floor is of the same order as the goals.
//
//   line_bench BUILD_DIR SOURCE_DIR [--quick] [--verbose] [--door=PATH]
//              [--only=idle|echo|throughput] [--driver=bios|interrupt] [--runs=N]
// --door runs another build of the door against the same figures; --only, --driver
// and --runs narrow a run down for a profiler.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int TIME_SLICE_MS = 50;  // the door's wait bound, copied by the idle baseline
constexpr std::size_t BIG_FILE_BYTES = 1 << 20;
constexpr std::size_t BARE_WRITE_CHUNK = 4096;  // the wire's send buffer
constexpr double WAIT_SECONDS = 20;              // only stops a hang
constexpr const char* MENU_PROMPT = "to return to PCBoard: ";
constexpr const char* VIEWER_PROMPT = "uit ";
constexpr const char* INTERRUPT_DRIVER_LINE = "I - interrupt-driven serial driver";

struct Options {
    fs::path door;
    fs::path pcbrec;
    fs::path source;
    double idleSeconds = 5;
    int echoSamples = 1000;
    int throughputRuns = 3;
    std::string only;    // one figure: idle, echo or throughput
    std::string driver;  // one driver: bios or interrupt
    bool verbose = false;
};

double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepSeconds(double s) {
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) fail(std::string("send: ") + std::strerror(errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The caller's end of a socket: what arrived, and waits on it.
class Caller {
public:
    explicit Caller(int fd) : fd_(fd) {}
    ~Caller() {
        if (fd_ >= 0) ::close(fd_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    int fd() const { return fd_; }
    const std::string& received() const { return received_; }
    std::size_t size() const { return received_.size(); }

    // Takes what arrives within timeoutMs; false on nothing or end of file.
    bool pump(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
            eof_ = true;
            return false;
        }
        received_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    // Waits until `text` shows after offset `from`; returns the offset past it.
    std::size_t waitFor(std::string_view text, std::size_t from, double timeout = WAIT_SECONDS) {
        const double deadline = now() + timeout;
        for (;;) {
            const std::size_t at = received_.find(text, from);
            if (at != std::string::npos) return at + text.size();
            if (eof_) fail("the line ended before \"" + std::string(text) + "\"");
            if (now() > deadline) fail("timed out waiting for \"" + std::string(text) + "\"");
            pump(100);
        }
    }

    void drainFor(double seconds) {
        const double end = now() + seconds;
        while (now() < end) pump(static_cast<int>(std::max(1.0, (end - now()) * 1000)));
    }

    void send(std::string_view data) { sendAll(fd_, data); }

private:
    int fd_;
    std::string received_;
    bool eof_ = false;
};

// A child process, ended by its id when this goes.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { stop(); }
    Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Child& operator=(Child&& o) noexcept {
        stop();
        pid_ = o.pid_;
        o.pid_ = -1;
        return *this;
    }
    pid_t pid() const { return pid_; }
    // The exit status after a normal end, waiting at most `timeout`; -1 otherwise.
    int waitExit(double timeout) {
        const double deadline = now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (now() > deadline) return -1;
            sleepSeconds(0.01);
        }
        return -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Processor time and voluntary context switches (wake-ups) of every thread.
struct Usage {
    double cpuSeconds = 0;
    long wakeups = 0;
};

Usage usageOf(pid_t pid) {
    Usage u;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream sched(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (sched >> ns) u.cpuSeconds += static_cast<double>(ns) * 1e-9;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeups += std::atol(line.c_str() + 24);
    }
    return u;
}

std::pair<int, int> socketPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) fail("socketpair");
    setCloseOnExec(sv[0]);
    setCloseOnExec(sv[1]);
    return {sv[0], sv[1]};
}

// Runs `body` in a forked child on the peer end of a fresh socketpair; the bench
// keeps the other end.
std::pair<Child, int> forkPeer(const std::function<void(int)>& body) {
    auto [mine, theirs] = socketPair();
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::close(mine);
        body(theirs);
        ::_exit(0);
    }
    ::close(theirs);
    return {Child(pid), mine};
}

// ---- the node ---------------------------------------------------------------------

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) fail("cannot write " + p.string());
}

// A tutorial screen of the usual kind, repeated to `size` bytes: boxes in CP437,
// colour changes every few words, lines well inside 80 columns, CR LF. No '$' (no
// macros) and nothing that reads as the viewer's prompt.
std::string bigAnsiScreen(std::size_t size) {
    static const char* const words[] = {"bulletin", "board", "caller", "message", "conference", "file",
                                        "download", "upload", "sysop", "menu", "door", "node",
                                        "modem", "protocol", "zmodem", "reply", "scan", "join"};
    static const char* const colours[] = {"\x1b[1;33m", "\x1b[0;37m", "\x1b[1;36m", "\x1b[0;32m",
                                          "\x1b[1;37;44m", "\x1b[0;35m", "\x1b[1;31m", "\x1b[0m"};
    std::string out;
    out.reserve(size + 200);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int line = 0;
    while (out.size() < size) {
        std::string l;
        int visible = 0;
        if (line % 24 == 0) {
            l += "\x1b[1;33;44m\xc9";
            l += std::string(76, '\xcd');
            l += "\xbb\x1b[0m";
        } else {
            l += "\x1b[1;33;44m\xba\x1b[0m ";
            visible = 2;
            while (visible < 70) {
                l += colours[next(8)];
                const char* w = words[next(18)];
                l += w;
                l += ' ';
                visible += static_cast<int>(std::strlen(w)) + 1;
            }
            if (next(4) == 0) l += "\x1b[K";
        }
        l += "\r\n";
        out += l;
        ++line;
    }
    out.resize(size - 2);
    out += "\r\n";
    return out;
}

class Node {
public:
    Node(const Options& o, bool interruptDriver) {
        char pattern[] = "/tmp/quorla-bench-XXXXXX";
        if (!::mkdtemp(pattern)) fail("mkdtemp");
        dir_ = pattern;
        fs::copy(o.source / "demo", dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        writePcbSys(o);
        writeFile(dir_ / "BBS11g", bigAnsiScreen(BIG_FILE_BYTES));
        if (interruptDriver) {
            std::string cnf = readFile(dir_ / "QUORLA.CNF");
            cnf = std::string(INTERRUPT_DRIVER_LINE) + cnf.substr(cnf.find("\r\n"));
            writeFile(dir_ / "QUORLA.CNF", cnf);
        }
    }
    ~Node() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    const fs::path& dir() const { return dir_; }

private:
    // PCBOARD.SYS of the sample remote call, logged on now.
    void writePcbSys(const Options& o) {
        std::string text = readFile(o.source / "demo/remote/PCBOARD.SYS.txt");
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        char hhmm[8];
        std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
        auto set = [&text](const std::string& name, const std::string& value) {
            text = std::regex_replace(text, std::regex("(^|\n)" + name + " = [^\n]*"), "$1" + name + " = " + value);
        };
        set("logonMinute", std::to_string(local.tm_hour * 60 + local.tm_min));
        set("logonTime", hhmm);
        set("graphicsCode", "Y");
        const fs::path in = dir_ / "pcbsys.txt";
        writeFile(in, text);
        const std::string cmd = "'" + o.pcbrec.string() + "' write-sys '" + (dir_ / "PCB/PCBOARD.SYS").string() +
                                "' < '" + in.string() + "'";
        if (std::system(cmd.c_str()) != 0) fail("pcbrec write-sys failed");
        fs::remove(in);
    }

    fs::path dir_;
};

// The door on a node, its COM1 wire on fd 3; the bench is its caller.
struct Door {
    Child process;
    std::unique_ptr<Caller> caller;
    fs::path log;
};

Door startDoor(const Options& o, const Node& node) {
    auto [mine, theirs] = socketPair();
    Door d;
    d.log = node.dir() / "door.log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VEL", 3) != 0) env.emplace_back(*e);
    env.emplace_back("VELCOM1=fd:3");
    env.emplace_back("VELCONSOLE=none");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string door = o.door.string();
    std::string cnf = "QUORLA.CNF", pcb = "PCB";
    char* argv[] = {door.data(), cnf.data(), pcb.data(), nullptr};
    const std::string logPath = d.log.string();
    const std::string dir = node.dir().string();

    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::dup2(theirs, 3);  // dup2 clears close-on-exec on the copy
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(theirs);
    d.process = Child(pid);
    d.caller = std::make_unique<Caller>(mine);
    return d;
}

// Title screen, Enter, the main menu's prompt: the door then waits for a key.
std::size_t reachMenu(Door& d) {
    std::size_t at = d.caller->waitFor("Press (Enter) to continue: ", 0);
    d.caller->send("\r");
    return d.caller->waitFor(MENU_PROMPT, at);
}

// ---- figures ------------------------------------------------------------------------

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

enum class Goal { None, AtMost, Below, AtLeast };

// One figure, its baseline from the same run, their ratio, and the door's figure
// against its goal.
void row(const std::string& figure, double value, double baseline, const char* unit, Goal goal = Goal::None,
         double target = 0) {
    std::string verdict;
    if (goal != Goal::None) {
        const bool met = goal == Goal::AtMost ? value <= target : goal == Goal::Below ? value < target : value >= target;
        char text[64];
        std::snprintf(text, sizeof text, "goal %s %g %s: %s",
                      goal == Goal::AtMost ? "<=" : goal == Goal::Below ? "<" : ">=", target, unit,
                      met ? "met" : "NOT met");
        verdict = text;
    }
    std::printf("  %-30s %10.4f %-4s  baseline %10.4f %-4s  ratio %7.3f   %s\n", figure.c_str(), value, unit,
                baseline, unit, baseline > 0 ? value / baseline : 0.0, verdict.c_str());
}

// Idle at the menu prompt, beside a process that only waits in poll() with the
// door's bound, over the same seconds.
void measureIdle(const Options& o, Door& d) {
    d.caller->drainFor(0.5);  // let the menu's output and the first waits settle
    auto [peer, peerFd] = forkPeer([](int fd) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, TIME_SLICE_MS) > 0) return;
        }
    });
    const std::size_t before = d.caller->size();
    const Usage door0 = usageOf(d.process.pid()), base0 = usageOf(peer.pid());
    const double t0 = now();
    sleepSeconds(o.idleSeconds);
    const Usage door1 = usageOf(d.process.pid()), base1 = usageOf(peer.pid());
    const double dt = now() - t0;
    peer.stop();
    ::close(peerFd);
    d.caller->pump(0);
    const double doorCpu = (door1.cpuSeconds - door0.cpuSeconds) / dt * 100;
    const double baseCpu = (base1.cpuSeconds - base0.cpuSeconds) / dt * 100;
    row("idle CPU (% of one core)", doorCpu, baseCpu, "%", Goal::Below, 0.02);
    row("idle wake-ups per second", static_cast<double>(door1.wakeups - door0.wakeups) / dt,
        static_cast<double>(base1.wakeups - base0.wakeups) / dt, "/s", Goal::AtMost, 25);
    if (d.caller->size() != before) std::printf("  (the door sent %zu bytes while idle)\n", d.caller->size() - before);
}

// Sends one key and waits until `echo` is back; milliseconds.
double echoOnce(Caller& c, std::string_view key, std::string_view echo) {
    const std::size_t from = c.size();
    const double t0 = now();
    c.send(key);
    for (;;) {
        if (c.received().find(echo, from) != std::string::npos) return (now() - t0) * 1e3;
        if (now() - t0 > WAIT_SECONDS) fail("no echo");
        c.pump(1000);
    }
}

// Keys typed at the menu prompt (a letter, then Backspace, so the line never
// fills), alternating with the same keys sent to a bare echo process.
void measureEcho(const Options& o, Door& d) {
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
    for (int i = 0; i < o.echoSamples; ++i) {
        const bool letter = i % 2 == 0;
        door.push_back(echoOnce(*d.caller, letter ? "a" : "\b", letter ? "a" : "\b \b"));
        sleepSeconds(0.001);
        base.push_back(echoOnce(bare, letter ? "a" : "\b", letter ? "a" : "\b"));
        sleepSeconds(0.001);
    }
    peer.stop();
    row("echo median (ms)", median(door), median(base), "ms", Goal::AtMost, 0.03);
    row("echo p90 (ms)", percentile(door, 0.9), percentile(base, 0.9), "ms");
}

// "1 NS" at the menu shows the big screen without pauses, up to the viewer's prompt;
// each run alternates with a bare process writing the same bytes in 4 KiB writes.
void measureThroughput(const Options& o, Door& d) {
    const std::string screen = bigAnsiScreen(BIG_FILE_BYTES);
    std::vector<double> door, base, busy;
    for (int run = 0; run < o.throughputRuns; ++run) {
        Caller& c = *d.caller;
        const std::size_t from = c.size();
        const Usage u0 = usageOf(d.process.pid());
        const double t0 = now();
        c.send("1 NS\r");
        std::size_t end = 0;
        for (;;) {
            if (c.size() >= from + BIG_FILE_BYTES) {
                const std::size_t at = c.received().find(VIEWER_PROMPT, from + BIG_FILE_BYTES);
                if (at != std::string::npos) {
                    end = at + std::strlen(VIEWER_PROMPT);
                    break;
                }
            }
            if (now() - t0 > WAIT_SECONDS) fail("the big screen did not finish");
            c.pump(1000);
        }
        const double t1 = now();
        door.push_back(static_cast<double>(end - from) / (t1 - t0) / 1e6);
        const Usage u1 = usageOf(d.process.pid());
        busy.push_back((u1.cpuSeconds - u0.cpuSeconds) / (t1 - t0) * 100);
        c.send("M\r");
        c.waitFor(MENU_PROMPT, end);

        auto [peer, peerFd] = forkPeer([&screen](int fd) {
            char go = 0;
            if (::read(fd, &go, 1) != 1) return;
            for (std::size_t at = 0; at < screen.size(); at += BARE_WRITE_CHUNK) {
                const std::size_t n = std::min(BARE_WRITE_CHUNK, screen.size() - at);
                sendAll(fd, std::string_view(screen).substr(at, n));
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);  // until the bench lets go
        });
        Caller bare(peerFd);
        const double b0 = now();
        bare.send("g");
        while (bare.size() < screen.size()) {
            if (now() - b0 > WAIT_SECONDS) fail("the bare writer did not finish");
            bare.pump(1000);
        }
        base.push_back(static_cast<double>(screen.size()) / (now() - b0) / 1e6);
        peer.stop();
    }
    row("1 MiB ANSI non-stop (MB/s)", median(door), median(base), "MB/s", Goal::AtLeast, 20);
    if (o.verbose) {
        std::printf("    runs:");
        for (double v : door) std::printf(" %.2f", v);
        std::printf("\n    door busy (%% of a core):");
        for (double v : busy) std::printf(" %.0f", v);
        std::printf("\n");
    }
}

void quit(Door& d) {
    const std::size_t from = d.caller->size();
    d.caller->send("Q\r");
    d.caller->waitFor("Please wait", from);
    for (int i = 0; i < 200 && d.process.pid() > 0; ++i) d.caller->pump(10);
    const int code = d.process.waitExit(WAIT_SECONDS);
    if (code != 0) fail("the door ended with " + std::to_string(code) + "\n" + readFile(d.log));
}

void benchDriver(const Options& o, bool interruptDriver) {
    std::printf("%s driver\n", interruptDriver ? "interrupt" : "BIOS");
    std::fflush(stdout);
    Node node(o, interruptDriver);
    Door d = startDoor(o, node);
    try {
        reachMenu(d);
        if (o.only.empty() || o.only == "idle") measureIdle(o, d);
        std::fflush(stdout);
        if (o.only.empty() || o.only == "echo") measureEcho(o, d);
        std::fflush(stdout);
        if (o.only.empty() || o.only == "throughput") measureThroughput(o, d);
        std::fflush(stdout);
        quit(d);
    } catch (const std::exception& e) {
        std::string log;
        try {
            log = readFile(d.log);
        } catch (...) {
        }
        fail(std::string(e.what()) + "\n--- door's output ---\n" + log);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s BUILD_DIR SOURCE_DIR [--quick] [--verbose] [--door=PATH] "
                     "[--only=idle|echo|throughput] [--driver=bios|interrupt] [--runs=N]\n",
                     argv[0]);
        return 2;
    }
    Options o;
    const fs::path build = fs::absolute(argv[1]);
    o.door = build / "quorla";
    o.pcbrec = build / "pcbrec";
    o.source = fs::absolute(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--quick") {
            o.idleSeconds = 2;
            o.echoSamples = 200;
            o.throughputRuns = 1;
        } else if (a.rfind("--door=", 0) == 0) {
            o.door = fs::absolute(a.substr(7));
        } else if (a.rfind("--only=", 0) == 0) {
            o.only = a.substr(7);
        } else if (a.rfind("--driver=", 0) == 0) {
            o.driver = a.substr(9);
        } else if (a.rfind("--runs=", 0) == 0) {
            o.throughputRuns = std::max(1, std::atoi(a.c_str() + 7));
            o.echoSamples = 1000 * o.throughputRuns / 3;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        std::printf("caller's line: %s, %d processors, load %s\n", o.door.c_str(),
                    static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)),
                    readFile("/proc/loadavg").substr(0, 14).c_str());
        if (o.driver.empty() || o.driver == "bios") benchDriver(o, false);
        if (o.driver.empty() || o.driver == "interrupt") benchDriver(o, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
