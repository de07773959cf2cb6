// The 1 MiB ANSI screen shown non-stop ("1 NS" at the menu) through the telnet and
// UTF-8 layers, beside the same screen on the plain socket wire, under both drivers.
// For each run a door per wire is started and brought to its menu, then they show
// the screen in turn. A run is timed from the command's Enter to the viewer's
// prompt after the screen, which counts only once the whole screen as the layer
// puts it on the line has arrived (UTF-8 makes the box lines longer). The telnet
// caller agrees to every option the door offers, as a BBS client does.
//
//   layer_bench BUILD_DIR SOURCE_DIR [--quick] [--verbose] [--driver=...] [--runs=N]
//               (and the options every benchmark takes)
#include "bench_support.h"

#include "platform/host/cp437.h"

namespace {

using namespace bench;

constexpr int RUNS = 9, RUNS_QUICK = 3;
constexpr double MIN_RATIO = 0.8;
constexpr double BYTES_PER_MIB = 1024.0 * 1024.0;
// Beyond the screen itself: a run's command echo, prompts and the way back to the menu.
constexpr std::size_t READ_SLACK = 64 * 1024;

// The telnet bytes the bench's caller speaks.
constexpr char IAC = '\xff', DO = '\xfd', WILL = '\xfb';
constexpr char OPTION_BINARY = 0, OPTION_ECHO = 1, OPTION_SUPPRESS_GO_AHEAD = 3;

struct Layer {
    const char* name;
    const char* prefix;  // in front of the wire's value
    const char* figure;  // the named line of its ratio to the plain wire; none when null
    bool verboseOnly;
};

constexpr Layer PLAIN{"plain socket", "", nullptr, false};
constexpr Layer LAYERS[] = {
    {"telnet+", "telnet+", "display_ratio_telnet", false},
    {"utf8+", "utf8+", "display_ratio_utf8", false},
    {"utf8+telnet+", "utf8+telnet+", nullptr, true},
};

bool hasTelnet(const Layer& l) { return std::string_view(l.prefix).find("telnet+") != std::string_view::npos; }
bool hasUtf8(const Layer& l) { return std::string_view(l.prefix).find("utf8+") != std::string_view::npos; }

// What the file becomes on the line through the layer: UTF-8 for the upper half
// (ASCII and the control codes pass as they are), a doubled IAC for every byte FFh.
std::size_t bytesOnTheWire(const Layer& l, const std::string& file) {
    constexpr unsigned char FIRST_CONVERTED = 0x80;
    std::size_t n = 0;
    for (const char c : file) {
        const auto b = static_cast<unsigned char>(c);
        if (hasUtf8(l) && b >= FIRST_CONVERTED)
            n += platform::cp437ToUtf8(b).size();  // never FFh: UTF-8 has no such byte
        else
            n += hasTelnet(l) && c == IAC ? 2 : 1;
    }
    return n;
}

// A layer's door at its menu, on a node of its own.
struct Session {
    std::unique_ptr<Node> node;
    Door door;
};

struct Measured {
    const Layer* layer;
    std::size_t onTheWire = 0;
    std::vector<double> rate;       // MiB of the screen per second
    std::vector<double> cpuPerMib;  // the door's processor time, ms per MiB
};

Session startAtMenu(const Options& o, Driver driver, const Layer& layer, std::size_t onTheWire) {
    Session s;
    s.node = std::make_unique<Node>(o, driver);
    s.door = startDoor(o, *s.node, LocalScreen::Off, false, layer.prefix);
    withDoorLog(s.door.log, [&] {
        // The answers go before the door's offers are read: a client agrees at once.
        if (hasTelnet(layer))
            s.door.caller->send(std::string{IAC, DO, OPTION_BINARY, IAC, WILL, OPTION_BINARY, IAC, DO, OPTION_ECHO,
                                            IAC, DO, OPTION_SUPPRESS_GO_AHEAD, IAC, WILL, OPTION_SUPPRESS_GO_AHEAD});
        reachMenu(s.door);
        s.door.caller->reserveMore(onTheWire + READ_SLACK);
    });
    return s;
}

void showOnce(Session& s, Measured& m) {
    withDoorLog(s.door.log, [&] {
        const Usage u0 = usageOf(s.door.pid());
        const double seconds = showBigScreen(s.door, m.onTheWire);
        const Usage u1 = usageOf(s.door.pid());
        const double mib = static_cast<double>(BIG_FILE_BYTES) / BYTES_PER_MIB;
        m.rate.push_back(mib / seconds);
        m.cpuPerMib.push_back((u1.cpuSeconds - u0.cpuSeconds) * MS_PER_SECOND / mib);
    });
}

std::string list(const std::vector<double>& v, int precision) {
    std::string text;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, " %.*f", precision, x);
        text += buf;
    }
    return text;
}

// The worse driver's ratio of each layer, for the note under the table.
struct Worst {
    double ratio = 0;
    Driver driver = Driver::Bios;
    bool seen = false;
};

void benchDriver(const Options& o, Report& r, Driver driver, std::map<std::string, Worst>& worst) {
    const int runs = o.runsOr(RUNS, RUNS_QUICK);
    const std::string file = bigAnsiScreen(BIG_FILE_BYTES);
    std::vector<Measured> doors{{&PLAIN, bytesOnTheWire(PLAIN, file), {}, {}}};
    for (const Layer& l : LAYERS)
        if (!l.verboseOnly || o.verbose) doors.push_back({&l, bytesOnTheWire(l, file), {}, {}});
    // Fresh doors for every run: a process's place among the machine's cores, kept
    // for a whole bench, would weigh on every one of its runs. Each run starts with
    // the next door in turn, so that none is always first or last.
    for (int run = 0; run < runs; ++run) {
        std::vector<Session> sessions;
        for (const Measured& m : doors) sessions.push_back(startAtMenu(o, driver, *m.layer, m.onTheWire));
        for (std::size_t k = 0; k < doors.size(); ++k) {
            const std::size_t i = (static_cast<std::size_t>(run) + k) % doors.size();
            showOnce(sessions[i], doors[i]);
        }
        for (Session& s : sessions) withDoorLog(s.door.log, [&] { quit(s.door); });
    }

    const double plain = median(doors[0].rate);
    for (std::size_t i = 1; i < doors.size(); ++i) {
        const Measured& m = doors[i];
        const double rate = median(m.rate);
        const std::string label = std::string(driverName(driver)) + ", " + m.layer->name + " (MiB/s)";
        if (m.layer->figure) {
            r.row(label, rate, plain, "MiB/s", Goal::ratioAtLeast(MIN_RATIO));
            r.figure(m.layer->figure, ratio(rate, plain), "ratio", Better::Higher);
            Worst& w = worst[m.layer->figure];
            if (!w.seen || ratio(rate, plain) < w.ratio) w = {ratio(rate, plain), driver, true};
        } else {
            r.row(label, rate, plain, "MiB/s", Goal::none());
        }
    }
    if (o.verbose)
        for (const Measured& m : doors)
            r.note(std::string(m.layer->name) + ": " + std::to_string(m.onTheWire) + " bytes on the line; runs (MiB/s):" +
                   list(m.rate, 1) + "; door's CPU (ms per MiB):" + list(m.cpuPerMib, 2) + ", median " +
                   list({median(m.cpuPerMib)}, 2));
}

}  // namespace

int main(int argc, char** argv) {
    return benchMain(argc, argv, "layer_bench", [](const Options& o, Report& r) {
        if (!o.wants("layers")) return;
        r.heading("1 MiB ANSI screen non-stop through the telnet and UTF-8 layers, beside the plain socket wire: " +
                  machineLine(o));
        std::map<std::string, Worst> worst;
        for (Driver d : o.drivers()) benchDriver(o, r, d, worst);
        for (const auto& [name, w] : worst)
            r.note(name + ": the " + driverName(w.driver) + " driver's, the worse");
    });
}
