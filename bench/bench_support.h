// What every benchmark program shares: the built door on a scratch copy of the
// sample node, its caller's end of the COM1 wire, processes started and measured by
// their ids, and the report (a table with each goal, then one `name value unit` line
// per figure, the worse of the two drivers).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

constexpr std::size_t BIG_FILE_BYTES = 1 << 20;
constexpr double WAIT_SECONDS = 20;  // only stops a hang
constexpr double BYTES_PER_MB = 1e6;
constexpr double MS_PER_SECOND = 1e3;
constexpr double NS_PER_SECOND = 1e9;
constexpr double US_PER_SECOND = 1e6;
constexpr double PERCENT = 100;
constexpr const char* TITLE_PROMPT = "Press (Enter) to continue: ";
constexpr const char* MENU_PROMPT = "to return to PCBoard: ";
constexpr const char* VIEWER_PROMPT = "uit ";
constexpr const char* BIG_SCREEN = "BBS11g";       // subject 1's first screen, for ANSI callers
constexpr const char* SHOW_BIG_SCREEN = "1 NS\r";  // subject 1, non-stop
constexpr const char* BACK_TO_MENU = "M\r";
constexpr const char* QUIT = "Q\r";
constexpr const char* INTERRUPT_DRIVER_LINE = "I - interrupt-driven serial driver";
constexpr const char* CAT = "/bin/cat";
constexpr const char* SHELL = "/bin/sh";
// The sysop's terminal as the console tests give it: the door's 80x25, UTF-8 glyphs.
constexpr unsigned short SYSOP_COLUMNS = 80, SYSOP_ROWS = 25;
constexpr const char* SYSOP_TERM = "TERM=xterm-256color";
constexpr const char* SYSOP_LOCALE = "LC_ALL=C.UTF-8";
// The descriptors a started process gets: the caller's wire, and the measuring
// launcher's report of the peak memory.
constexpr int WIRE_FD = 3;
constexpr int REPORT_FD = 4;
constexpr const char* SPAWN_FLAG = "--spawn-rusage";
constexpr int EXEC_FAILED = 127;
constexpr int DESCRIPTORS_TO_CLOSE = 1024;
constexpr int HIGH_DESCRIPTORS = 100;  // where descriptors wait before a child places them
// The USERS file: 400-byte records numbered from 1 by a 16-bit field.
constexpr std::size_t USERS_RECORD_BYTES = 400;
constexpr int DEMO_CALLER_RECORD = 2;  // the caller of demo/remote/PCBOARD.SYS
constexpr int DEMO_OTHER_RECORD = 3;   // another caller, the filler of a big USERS file

inline double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / NS_PER_SECOND;
}

inline timespec toTimespec(double s) {
    const auto whole = static_cast<time_t>(s);
    return timespec{whole, static_cast<long>((s - static_cast<double>(whole)) * NS_PER_SECOND)};
}

inline void sleepSeconds(double s) {
    timespec ts = toTimespec(s);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

[[noreturn]] inline void fail(const std::string& what) { throw std::runtime_error(what); }

inline void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

inline void sendAll(int fd, std::string_view data) {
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

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) fail("cannot write " + p.string());
}

// ---- statistics -----------------------------------------------------------------------

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

constexpr double MEDIAN = 0.5;
inline double median(std::vector<double> v) { return percentile(std::move(v), MEDIAN); }

// ---- options --------------------------------------------------------------------------

enum class Driver { Bios, Interrupt };
enum class LocalScreen { Off, On };

inline const char* driverName(Driver d) { return d == Driver::Bios ? "BIOS" : "interrupt"; }
inline const char* localName(LocalScreen l) { return l == LocalScreen::On ? "local screen on" : "local screen off"; }

struct Options {
    fs::path door;
    fs::path pcbrec;
    fs::path self;  // this program, the measuring launcher
    fs::path source;
    fs::path figures;  // where the named lines go; stdout after the table when empty
    bool quick = false;
    bool verbose = false;
    std::string only;    // one figure: idle, echo, display, memory, startup, busy, hangup or layers
    std::string driver;  // one driver: bios or interrupt
    int runs = 0;        // repeated figures' runs; 0: the program's own count
    int samples = 0;     // echo samples; 0: the program's own count
    double seconds = 0;  // idle window; 0: the program's own

    bool wants(std::string_view figure) const { return only.empty() || only == figure; }
    std::vector<Driver> drivers() const {
        std::vector<Driver> out;
        if (driver.empty() || driver == "bios") out.push_back(Driver::Bios);
        if (driver.empty() || driver == "interrupt") out.push_back(Driver::Interrupt);
        return out;
    }
    int runsOr(int full, int quickRuns) const { return runs > 0 ? runs : quick ? quickRuns : full; }
};

constexpr const char* COMMON_USAGE =
    "BUILD_DIR SOURCE_DIR [--quick] [--verbose] [--door=PATH] [--only=idle|echo|display|memory|startup|busy|hangup|layers] "
    "[--driver=bios|interrupt] [--runs=N] [--samples=N] [--seconds=S] [--figures=FILE]";

inline fs::path selfPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) fail("cannot find this program: " + ec.message());
    return p;
}

// Parses the options every program takes; exits 2 on a mistake.
inline Options parseOptions(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], COMMON_USAGE);
        std::exit(2);
    }
    Options o;
    const fs::path build = fs::absolute(argv[1]);
    o.door = build / "quorla";
    o.pcbrec = build / "pcbrec";
    o.source = fs::absolute(argv[2]);
    o.self = selfPath();
    auto value = [](const std::string& a, std::string_view flag) -> std::optional<std::string> {
        if (a.rfind(flag, 0) != 0) return std::nullopt;
        return a.substr(flag.size());
    };
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--quick") {
            o.quick = true;
        } else if (auto v = value(a, "--door=")) {
            o.door = fs::absolute(*v);
        } else if (auto v = value(a, "--only=")) {
            o.only = *v;
        } else if (auto v = value(a, "--driver=")) {
            o.driver = *v;
        } else if (auto v = value(a, "--runs=")) {
            o.runs = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value(a, "--samples=")) {
            o.samples = std::max(1, std::atoi(v->c_str()));
        } else if (auto v = value(a, "--seconds=")) {
            o.seconds = std::max(0.1, std::atof(v->c_str()));
        } else if (auto v = value(a, "--figures=")) {
            o.figures = fs::absolute(*v);
        } else {
            std::fprintf(stderr, "unknown option %s\nusage: %s %s\n", a.c_str(), argv[0], COMMON_USAGE);
            std::exit(2);
        }
    }
    return o;
}

// ---- the report -------------------------------------------------------------------------

enum class Better { Lower, Higher };

// A goal on the figure itself or on its ratio to the baseline.
struct Goal {
    enum class On { Nothing, Value, Ratio } on = On::Nothing;
    Better better = Better::Lower;
    double target = 0;

    static Goal none() { return {}; }
    static Goal valueAtMost(double t) { return {On::Value, Better::Lower, t}; }
    static Goal ratioAtMost(double t) { return {On::Ratio, Better::Lower, t}; }
    static Goal ratioAtLeast(double t) { return {On::Ratio, Better::Higher, t}; }
};

inline double ratio(double value, double baseline) { return baseline > 0 ? value / baseline : 0.0; }

class Report {
public:
    explicit Report(const Options& o) : options_(o) {}

    void heading(const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    void note(const std::string& text) {
        std::printf("    %s\n", text.c_str());
        std::fflush(stdout);
    }

    // One figure beside its baseline from the same run, their ratio, and the goal.
    void row(const std::string& label, double value, double baseline, const char* unit, Goal goal) {
        std::printf("  %-34s %11.4f %-4s  baseline %11.4f %-4s  ratio %7.3f   %s\n", label.c_str(), value, unit,
                    baseline, unit, ratio(value, baseline), verdict(goal, value, baseline, unit).c_str());
        std::fflush(stdout);
    }

    // A figure with no baseline of its own, and its goal on the value.
    void valueRow(const std::string& label, double value, const char* unit, Goal goal) {
        std::printf("  %-34s %11.4f %-4s  %s\n", label.c_str(), value, unit, verdict(goal, value, 0, unit).c_str());
        std::fflush(stdout);
    }

    // A named figure; measured more than once (under both drivers), the worse stands.
    void figure(const std::string& name, double value, const char* unit, Better better) {
        for (Named& n : named_) {
            if (n.name != name) continue;
            n.value = better == Better::Lower ? std::max(n.value, value) : std::min(n.value, value);
            return;
        }
        named_.push_back({name, value, unit});
    }

    // The named lines, after the table (or into the file that collects every program's).
    void finish() const {
        std::FILE* out = stdout;
        if (!options_.figures.empty()) out = std::fopen(options_.figures.c_str(), "a");
        if (!out) fail("cannot write " + options_.figures.string());
        for (const Named& n : named_) std::fprintf(out, "%s %.4f %s\n", n.name.c_str(), n.value, n.unit.c_str());
        if (out != stdout) std::fclose(out);
        std::fflush(stdout);
    }

private:
    static std::string verdict(Goal goal, double value, double baseline, const char* unit) {
        if (goal.on == Goal::On::Nothing) return "";
        const double judged = goal.on == Goal::On::Value ? value : ratio(value, baseline);
        const bool met = goal.better == Better::Lower ? judged <= goal.target : judged >= goal.target;
        char text[96];
        std::snprintf(text, sizeof text, "%s %s %g%s: %s", goal.on == Goal::On::Value ? "goal" : "goal ratio",
                      goal.better == Better::Lower ? "<=" : ">=", goal.target,
                      goal.on == Goal::On::Value ? (std::string(" ") + unit).c_str() : "", met ? "PASS" : "FAIL");
        return text;
    }

    struct Named {
        std::string name;
        double value;
        std::string unit;
    };
    const Options& options_;
    std::vector<Named> named_;
};

// ---- processes --------------------------------------------------------------------------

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
    bool running() const { return pid_ > 0; }
    // The exit status after a normal end, waiting at most `timeout`; -1 otherwise.
    // `usage`, when given, gets the process's own resource use (wait4).
    int waitExit(double timeout, rusage* usage = nullptr) {
        const double deadline = now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t r = ::wait4(pid_, &status, WNOHANG, usage);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (now() > deadline) return -1;
            sleepSeconds(0.001);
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

inline Usage usageOf(pid_t pid) {
    Usage u;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream sched(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (sched >> ns) u.cpuSeconds += static_cast<double>(ns) / NS_PER_SECOND;
        std::ifstream status(task.path() / "status");
        std::string line;
        constexpr std::string_view VOLUNTARY = "voluntary_ctxt_switches:";
        while (std::getline(status, line))
            if (line.rfind(VOLUNTARY, 0) == 0) u.wakeups += std::atol(line.c_str() + VOLUNTARY.size());
    }
    if (ec) fail("cannot read " + tasks.string() + ": " + ec.message());
    return u;
}

inline double cpuSecondsOf(const rusage& u) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / US_PER_SECOND; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

inline std::pair<int, int> socketPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) fail("socketpair");
    setCloseOnExec(sv[0]);
    setCloseOnExec(sv[1]);
    return {sv[0], sv[1]};
}

// Runs `body` in a forked child on the peer end of a fresh socketpair; the bench
// keeps the other end.
inline std::pair<Child, int> forkPeer(const std::function<void(int)>& body) {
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

// The measuring launcher: this program run again as `SELF --spawn-rusage COMMAND...`,
// a small fresh process that forks the command and reports its peak resident memory
// (ru_maxrss, KiB) on REPORT_FD. A command forked straight from the bench would carry
// the bench's own high-water mark into its ru_maxrss (it survives exec), so the
// floor here is this launcher's few pages, the same for the door and its baseline.
inline int spawnerMain(char** command) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const pid_t pid = ::fork();
    if (pid < 0) return EXEC_FAILED;
    if (pid == 0) {
        ::close(REPORT_FD);
        ::execv(command[0], command);
        ::_exit(EXEC_FAILED);
    }
    // The caller's line must end when the command closes it, not stay open here.
    for (int fd = 0; fd < DESCRIPTORS_TO_CLOSE; ++fd)
        if (fd != REPORT_FD) ::close(fd);
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ld\n", ru.ru_maxrss);
    if (::write(REPORT_FD, line, static_cast<std::size_t>(n)) != n) return EXEC_FAILED;
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXEC_FAILED;
}

// Every program's main starts here: the launcher's run ends in it.
inline void runSpawnerIfAsked(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], SPAWN_FLAG) == 0) std::exit(spawnerMain(argv + 2));
}

// How a process is started: its command, environment, folder and descriptors.
struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // empty: this process's environment
    fs::path cwd;                  // empty: this folder
    int stdoutFd = -1;             // else the log
    int wireFd = -1;               // given as WIRE_FD when set
    fs::path log;                  // stdout (unless stdoutFd) and stderr; /dev/null when empty
    bool measureMemory = false;    // through the measuring launcher
};

struct Started {
    Child process;
    double forkedAt = 0;  // just before fork()
    int reportFd = -1;    // the launcher's report, when measured
};

// Started with posix_spawn (the child shares the bench's memory until it execs), so
// that what a start costs does not grow with the bench's own size: a fork copies
// the page tables of everything the bench holds.
inline Started launch(const Options& o, const Launch& l) {
    std::vector<std::string> args = l.argv;
    if (l.measureMemory) args.insert(args.begin(), {o.self.string(), SPAWN_FLAG});
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = l.env;
    if (env.empty())
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string log = l.log.empty() ? std::string("/dev/null") : l.log.string();
    int report[2] = {-1, -1};
    if (l.measureMemory && ::pipe2(report, O_CLOEXEC) != 0) fail("pipe");
    // Out of the way first, so that no descriptor is placed over another before it moves.
    auto high = [](int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, HIGH_DESCRIPTORS); };
    const int stdoutFd = high(l.stdoutFd), wireFd = high(l.wireFd), reportFd = high(report[1]);
    if (report[1] >= 0) ::close(report[1]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!l.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, l.cwd.c_str());
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // dup2 clears close-on-exec on the copies
    ::posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : STDERR_FILENO, STDOUT_FILENO);
    if (wireFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, wireFd, WIRE_FD);
    if (reportFd >= 0) ::posix_spawn_file_actions_adddup2(&actions, reportFd, REPORT_FD);

    Started s;
    pid_t pid = -1;
    s.forkedAt = now();
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    for (int fd : {stdoutFd, wireFd, reportFd})
        if (fd >= 0) ::close(fd);
    if (error != 0) {
        if (report[0] >= 0) ::close(report[0]);
        fail("cannot start " + args[0] + ": " + std::strerror(error));
    }
    s.process = Child(pid);
    s.reportFd = report[0];
    return s;
}

// The peak resident memory (KiB) the launcher reported once its command ended.
inline long reportedPeakKib(Started& s) {
    if (s.reportFd < 0) fail("that process was not measured");
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = ::read(s.reportFd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(s.reportFd);
    s.reportFd = -1;
    if (text.empty()) fail("the measuring launcher reported nothing");
    return std::atol(text.c_str());
}

// ---- the caller's end ------------------------------------------------------------------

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
    // Room for `bytes` more, taken before a timed stretch: a string that doubles
    // while the door sends stalls this reader and, with it, the door.
    void reserveMore(std::size_t bytes) { received_.reserve(received_.size() + bytes); }
    const std::string& received() const { return received_; }
    std::size_t size() const { return received_.size(); }
    bool ended() const { return eof_; }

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

    // Sends one key and waits until `echo` is back after it; milliseconds.
    double echoMs(std::string_view key, std::string_view echo) {
        const std::size_t from = received_.size();
        const double t0 = now();
        send(key);
        for (;;) {
            if (received_.find(echo, from) != std::string::npos) return (now() - t0) * MS_PER_SECOND;
            if (eof_) fail("the line ended while waiting for an echo");
            if (now() - t0 > WAIT_SECONDS) fail("no echo");
            pump(1000);
        }
    }

    // Everything until the other end closes.
    void readToEnd(double timeout = WAIT_SECONDS) {
        const double deadline = now() + timeout;
        while (!eof_) {
            if (now() > deadline) fail("the line did not end");
            pump(100);
        }
    }

    void drainFor(double seconds) {
        const double end = now() + seconds;
        while (now() < end) pump(static_cast<int>(std::max(1.0, (end - now()) * MS_PER_SECOND)));
    }

    void send(std::string_view data) { sendAll(fd_, data); }

private:
    int fd_;
    std::string received_;
    bool eof_ = false;
};

// ---- the node ----------------------------------------------------------------------------

// A tutorial screen of the usual kind, repeated to `size` bytes: boxes in CP437,
// colour changes every few words, lines well inside 80 columns, CR LF. No '$' (no
// macros) and nothing that reads as the viewer's prompt.
inline std::string bigAnsiScreen(std::size_t size) {
    static const char* const words[] = {"bulletin", "board", "caller", "message", "conference", "file",
                                        "download", "upload", "sysop", "menu", "door", "node",
                                        "modem", "protocol", "zmodem", "reply", "scan", "join"};
    static const char* const colours[] = {"\x1b[1;33m", "\x1b[0;37m", "\x1b[1;36m", "\x1b[0;32m",
                                          "\x1b[1;37;44m", "\x1b[0;35m", "\x1b[1;31m", "\x1b[0m"};
    constexpr int BOX_EVERY = 24, BOX_WIDTH = 76, TEXT_COLUMNS = 70, CLEAR_EOL_ONE_IN = 4;
    constexpr std::uint32_t SEED = 12345, LCG_A = 1103515245u, LCG_C = 12345u, LCG_SHIFT = 16;
    std::string out;
    out.reserve(size + 200);
    std::uint32_t seed = SEED;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * LCG_A + LCG_C;
        return (seed >> LCG_SHIFT) % n;
    };
    int line = 0;
    while (out.size() < size) {
        std::string l;
        int visible = 0;
        if (line % BOX_EVERY == 0) {
            l += "\x1b[1;33;44m\xc9";
            l += std::string(BOX_WIDTH, '\xcd');
            l += "\xbb\x1b[0m";
        } else {
            l += "\x1b[1;33;44m\xba\x1b[0m ";
            visible = 2;
            while (visible < TEXT_COLUMNS) {
                l += colours[next(std::size(colours))];
                const char* w = words[next(std::size(words))];
                l += w;
                l += ' ';
                visible += static_cast<int>(std::strlen(w)) + 1;
            }
            if (next(CLEAR_EOL_ONE_IN) == 0) l += "\x1b[K";
        }
        l += "\r\n";
        out += l;
        ++line;
    }
    out.resize(size - 2);
    out += "\r\n";
    return out;
}

// PCBOARD.SYS at `file`: the sample remote call, logged on now, ANSI, on USERS
// record `userRecord`.
inline void writePcbSys(const Options& o, const fs::path& file, int userRecord) {
    std::string text = readFile(o.source / "demo/remote/PCBOARD.SYS.txt");
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
    auto set = [&text](const std::string& name, const std::string& value) {
        text = std::regex_replace(text, std::regex("(^|\n)" + name + " = [^\n]*"), "$1" + name + " = " + value);
    };
    constexpr int MINUTES_PER_HOUR = 60;
    set("logonMinute", std::to_string(local.tm_hour * MINUTES_PER_HOUR + local.tm_min));
    set("logonTime", hhmm);
    set("graphicsCode", "Y");
    set("userRecordNumber", std::to_string(userRecord));
    const fs::path in = file.parent_path() / "pcbsys.txt";
    writeFile(in, text);
    const std::string cmd = "'" + o.pcbrec.string() + "' write-sys '" + file.string() + "' < '" + in.string() + "'";
    if (std::system(cmd.c_str()) != 0) fail("pcbrec write-sys failed");
    fs::remove(in);
}

// The door's configuration file picks the driver by its first line.
inline void useDriver(const fs::path& cnfFile, Driver driver) {
    if (driver != Driver::Interrupt) return;
    std::string cnf = readFile(cnfFile);
    cnf = std::string(INTERRUPT_DRIVER_LINE) + cnf.substr(cnf.find("\r\n"));
    writeFile(cnfFile, cnf);
}

// A scratch copy of the sample node: PCBOARD.SYS of the sample remote call logged on
// now, the 1 MiB screen as subject 1's first, the driver picked by the first line.
class Node {
public:
    Node(const Options& o, Driver driver) : options_(o) {
        char pattern[] = "/tmp/quorla-bench-XXXXXX";
        if (!::mkdtemp(pattern)) fail("mkdtemp");
        dir_ = pattern;
        fs::copy(o.source / "demo", dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        writePcbSys(DEMO_CALLER_RECORD);
        writeFile(bigScreen(), bigAnsiScreen(BIG_FILE_BYTES));
        useDriver(dir_ / "QUORLA.CNF", driver);
    }
    ~Node() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path bigScreen() const { return dir_ / BIG_SCREEN; }

    // A USERS file of `records` records, the caller's record (the sample caller's
    // bytes) at `callerRecord`, every other one another caller's; PCBOARD.SYS names it.
    void setUsers(int records, int callerRecord) {
        const std::string demo = readFile(dir_ / "PCB/USERS");
        const std::string caller = demo.substr((DEMO_CALLER_RECORD - 1) * USERS_RECORD_BYTES, USERS_RECORD_BYTES);
        const std::string other = demo.substr((DEMO_OTHER_RECORD - 1) * USERS_RECORD_BYTES, USERS_RECORD_BYTES);
        // Written record by record: 26 MB held here would stay in the bench's heap.
        std::ofstream out(dir_ / "PCB/USERS", std::ios::binary | std::ios::trunc);
        for (int r = 1; r <= records; ++r) out << (r == callerRecord ? caller : other);
        if (!out) fail("cannot write " + (dir_ / "PCB/USERS").string());
        writePcbSys(callerRecord);
    }

private:
    void writePcbSys(int userRecord) { bench::writePcbSys(options_, dir_ / "PCB/PCBOARD.SYS", userRecord); }

    const Options& options_;
    fs::path dir_;
};

// The sysop's terminal for a door with its local screen on: a pseudo-terminal of
// 80x25 whose master a child process reads all the time (a door drawing on a full
// terminal would wait).
class SysopTerminal {
public:
    SysopTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("posix_openpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname");
        device_ = name;
        // Held open here so that the master never reads as hung up between doors.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail("cannot open " + device_);
        winsize ws{SYSOP_ROWS, SYSOP_COLUMNS, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &ws);
        void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) fail("mmap");
        // Lock-free, so counted across the fork.
        drawn_ = new (shared) std::atomic<std::uint64_t>(0);
        const int master = master_;
        std::atomic<std::uint64_t>* drawn = drawn_;
        const pid_t pid = ::fork();
        if (pid < 0) fail("fork");
        if (pid == 0) {
            // Nothing else of the bench's: a caller's line held here would never end.
            for (int fd = STDERR_FILENO + 1; fd < DESCRIPTORS_TO_CLOSE; ++fd)
                if (fd != master) ::close(fd);
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EIO) {  // no slave open for a moment
                    sleepSeconds(0.001);
                    continue;
                }
                if (n <= 0) ::_exit(0);
                drawn->fetch_add(static_cast<std::uint64_t>(n));
            }
        }
        drainer_ = Child(pid);
    }
    ~SysopTerminal() {
        drainer_.stop();
        ::close(slave_);
        ::close(master_);
        ::munmap(drawn_, sizeof(std::atomic<std::uint64_t>));
    }
    SysopTerminal(const SysopTerminal&) = delete;
    SysopTerminal& operator=(const SysopTerminal&) = delete;
    const std::string& device() const { return device_; }
    // Bytes the door has drawn on it so far.
    std::uint64_t drawn() const { return drawn_->load(); }

private:
    std::atomic<std::uint64_t>* drawn_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    Child drainer_;
};

// The door on a node, its COM1 wire on WIRE_FD; the bench is its caller.
struct Door {
    Started started;
    std::unique_ptr<Caller> caller;
    std::unique_ptr<SysopTerminal> sysop;
    fs::path log;

    pid_t pid() const { return started.process.pid(); }
};

// The door started in `folder` on the node folder `systemDir` (a name from there),
// its output in `log`; `layers` goes in front of its wire's value ("telnet+", "utf8+").
inline Door startDoorIn(const Options& o, const fs::path& folder, const std::string& systemDir, const fs::path& log,
                        LocalScreen local, bool measureMemory = false, std::string_view layers = {}) {
    Door d;
    if (local == LocalScreen::On) d.sysop = std::make_unique<SysopTerminal>();
    auto [mine, theirs] = socketPair();
    d.log = log;
    Launch l;
    l.argv = {o.door.string(), "QUORLA.CNF", systemDir};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VEL", 3) != 0 && std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "LC_", 3) != 0)
            l.env.emplace_back(*e);
    l.env.emplace_back("VELCOM1=" + std::string(layers) + "fd:" + std::to_string(WIRE_FD));
    if (d.sysop) {
        l.env.emplace_back("VELCONSOLE=" + d.sysop->device());
        l.env.emplace_back(SYSOP_TERM);
        l.env.emplace_back(SYSOP_LOCALE);
    } else {
        l.env.emplace_back("VELCONSOLE=none");
    }
    l.cwd = folder;
    l.wireFd = theirs;
    l.log = d.log;
    l.measureMemory = measureMemory;
    d.started = launch(o, l);
    ::close(theirs);
    d.caller = std::make_unique<Caller>(mine);
    return d;
}

inline Door startDoor(const Options& o, const Node& node, LocalScreen local, bool measureMemory = false,
                      std::string_view layers = {}) {
    return startDoorIn(o, node.dir(), "PCB", node.dir() / "door.log", local, measureMemory, layers);
}

// Title screen, Enter, the main menu's prompt: the door then waits for a key.
inline std::size_t reachMenu(Door& d) {
    std::size_t at = d.caller->waitFor(TITLE_PROMPT, 0);
    d.caller->send("\r");
    return d.caller->waitFor(MENU_PROMPT, at);
}

// "1 NS" at the menu: the big screen without pauses, up to the viewer's prompt.
// Returns the seconds from the command's Enter to that prompt; the door is then
// back at the menu. `onTheWire` is what the screen becomes on the line (more than
// the file through a layer that converts it): the prompt counts only after that.
inline double showBigScreen(Door& d, std::size_t onTheWire = BIG_FILE_BYTES) {
    Caller& c = *d.caller;
    const std::size_t from = c.size();
    const double t0 = now();
    c.send(SHOW_BIG_SCREEN);
    std::size_t end = 0;
    for (;;) {
        if (c.size() >= from + onTheWire) {
            const std::size_t at = c.received().find(VIEWER_PROMPT, from + onTheWire);
            if (at != std::string::npos) {
                end = at + std::strlen(VIEWER_PROMPT);
                break;
            }
        }
        if (c.ended()) fail("the line ended during the big screen");
        if (now() - t0 > WAIT_SECONDS) fail("the big screen did not finish");
        c.pump(1000);
    }
    const double seconds = now() - t0;
    c.send(BACK_TO_MENU);
    c.waitFor(MENU_PROMPT, end);
    return seconds;
}

// Q at the menu: the orderly log-off, the line closed, exit code 0.
inline void quit(Door& d) {
    const std::size_t from = d.caller->size();
    d.caller->send(QUIT);
    d.caller->waitFor("Please wait", from);
    d.caller->readToEnd();
    const int code = d.started.process.waitExit(WAIT_SECONDS);
    if (code != 0) fail("the door ended with " + std::to_string(code) + "\n" + readFile(d.log));
}

// Runs `body`; a failure carries the door's own output along.
inline void withDoorLog(const fs::path& log, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::string text;
        try {
            text = readFile(log);
        } catch (...) {
        }
        fail(std::string(e.what()) + "\n--- door's output ---\n" + text);
    }
}

// The processors this process may run on (fewer than the machine's under taskset).
inline int processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

inline std::string machineLine(const Options& o) {
    return o.door.string() + ", " + std::to_string(processorsAvailable()) + " processors, load " +
           readFile("/proc/loadavg").substr(0, 14);
}

// Every program's main: the launcher's turn, the options, the body, one exit code
// (1 only when a measurement could not be made).
inline int benchMain(int argc, char** argv, const char* name, const std::function<void(const Options&, Report&)>& body) {
    runSpawnerIfAsked(argc, argv);
    const Options o = parseOptions(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    Report report(o);
    try {
        body(o, report);
        report.finish();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

}  // namespace bench
