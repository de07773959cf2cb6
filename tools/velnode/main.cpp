// velnode: runs a Velmar door on a node of a BBS that is not PCBoard. It reads the
// BBS's drop file, prepares the node's PCBoard files for this call, and becomes the
// door.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/process.h"
#include "platform/host/node_folder.h"
#include "util/version.h"
#include "velnode/attach.h"
#include "velnode/caller_records.h"
#include "velnode/drop_file.h"
#include "velnode/launch.h"
#include "velnode/node_files.h"
#include "velnode/pcbdat_template.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_BAD_DROP_FILE = 3;
constexpr int EXIT_NODE = 4;
constexpr int MINUTES_PER_HOUR = 60;

constexpr char USAGE[] =
    "Usage: velnode [--node DIR] [--users FILE] [--pcbdat FILE] [--name alias|real] DROPFILE -- DOOR [ARGS...]\n"
    "       velnode attach DIR|SOCKET\n"
    "       velnode --help | --version\n"
    "\n"
    "Reads the BBS's drop file, prepares DIR as a PCBoard node for this call, and runs\n"
    "DOOR with ARGS in its place; give the door DIR as its SYSTEM_DIR. The exit code is\n"
    "the door's.\n"
    "\n"
    "Drop files, by name in any case: DOOR32.SYS, DOOR.SYS (52 or 31 lines),\n"
    "DORINFOn.DEF, and a PCBOARD.SYS of 128 or 144 bytes.\n"
    "\n"
    "Options:\n"
    "  --node DIR     the node's directory (default: the drop file's folder)\n"
    "  --users FILE   the USERS file that keeps the callers' records (default: DIR/USERS);\n"
    "                 nodes may share one\n"
    "  --pcbdat FILE  copy this PCBOARD.DAT into DIR (default: the built-in template);\n"
    "                 its line 29 must name the USERS file above\n"
    "  --name alias   give the door the caller's alias (the default), or\n"
    "  --name real    his real name\n"
    "\n"
    "Writes in DIR: PCBOARD.SYS, PCBOARD.DAT, and the caller's record in USERS (made on\n"
    "his first call, kept after). Sets VELCOM1 (fd:N for a DOOR32.SYS handle, stdio\n"
    "for a remote caller of DOOR.SYS or DORINFOn.DEF) unless it is set already (a\n"
    "VELCOM1 of layers only, such as utf8+, goes in front of that line), and adds\n"
    "LOCAL to ARGS for a local caller.\n"
    "\n"
    "Exit codes: the door's once it runs; 2 bad command line; 3 bad drop file;\n"
    "4 the node cannot be prepared (or a running door holds it); 126 DOOR cannot\n"
    "run; 127 DOOR not found.\n"
    "\n"
    "velnode attach shows the console of the door running on node DIR (its socket\n"
    "DIR/console.sock, or SOCKET) in this terminal: its screen, status rows included,\n"
    "and the keys typed here as its local keyboard's. Ctrl-] detaches; the door goes\n"
    "on. Exit code 0 after a detach or the door's end, 1 when no door lets you in.\n"
    "See velnode(1).\n";

struct Arguments {
    NodeOptions node;
    NameChoice name = NameChoice::ALIAS;
    std::string dropFile;
    std::vector<std::string> door;
    bool help = false;
    bool version = false;
};

int report(int code, std::string_view subject, std::string_view message) {
    std::cerr << "velnode: " << subject << ": " << message << "\n";
    return code;
}

struct Option {
    std::string_view name;
    std::string NodeOptions::*target;  // null: --name
};
constexpr Option OPTIONS[] = {
    {"--node", &NodeOptions::directory},
    {"--users", &NodeOptions::usersFile},
    {"--pcbdat", &NodeOptions::pcbDatFile},
    {"--name", nullptr},
};

bool refuse(Failure& failure, std::string subject, std::string message) {
    failure = {std::move(subject), std::move(message)};
    return false;
}

// "--node DIR" or "--node=DIR": the option and its value; null for an unknown one.
const Option* takeOption(const std::vector<std::string_view>& args, std::size_t& i, std::string_view& value) {
    const std::string_view arg = args[i];
    for (const Option& o : OPTIONS) {
        if (arg == o.name) {
            value = i + 1 < args.size() ? args[++i] : std::string_view();
            return &o;
        }
        if (arg.starts_with(o.name) && arg.size() > o.name.size() && arg[o.name.size()] == '=') {
            value = arg.substr(o.name.size() + 1);
            return &o;
        }
    }
    return nullptr;
}

// False with the subject and reason of a bad command line.
bool parseArguments(const std::vector<std::string_view>& args, Arguments& out, Failure& failure) {
    std::size_t i = 0;
    for (; i < args.size() && (args[i].starts_with("--") || args[i] == "-h") && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out.help = true;
            return true;
        }
        if (args[i] == "--version") {
            out.version = true;
            return true;
        }
        std::string_view value;
        const Option* option = takeOption(args, i, value);
        if (option == nullptr) return refuse(failure, std::string(args[i]), "unknown option (see velnode --help)");
        if (value.empty()) return refuse(failure, std::string(option->name), "needs a value");
        if (option->target != nullptr) {
            out.node.*(option->target) = std::string(value);
        } else if (value == "alias" || value == "real") {
            out.name = value == "alias" ? NameChoice::ALIAS : NameChoice::REAL;
        } else {
            return refuse(failure, "--name", "\"" + std::string(value) + "\" is neither alias nor real");
        }
    }
    if (i >= args.size() || args[i] == "--") return refuse(failure, "command line", "no drop file (see velnode --help)");
    out.dropFile = std::string(args[i++]);
    if (i >= args.size() || args[i] != "--")
        return refuse(failure, "command line", "the drop file must be followed by -- and the door");
    for (++i; i < args.size(); ++i) out.door.emplace_back(args[i]);
    if (out.door.empty()) return refuse(failure, "command line", "no door after --");
    return true;
}

int minuteOfDayNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * MINUTES_PER_HOUR + local.tm_min;
}

int run(const Arguments& args, int logonMinute) {
    // Everything that can be wrong with the call is found before the node is touched.
    const auto format = dropFormatOf(args.dropFile);
    if (!format)
        return report(EXIT_BAD_DROP_FILE, args.dropFile,
                      "not a drop file name velnode knows (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, PCBOARD.SYS)");
    std::string bytes, why;
    DropFile drop;
    if (!readSmallFile(args.dropFile, MAX_DROP_FILE_BYTES, bytes, why) || !readDropFile(*format, bytes, drop, why))
        return report(EXIT_BAD_DROP_FILE, args.dropFile, why);
    const std::optional<std::string> wire = wireFor(drop, std::getenv(WIRE_VARIABLE));
    if (wire && drop.line == CallerLine::HANDLE) {
        const std::string handle =
            "line " + std::to_string(drop.handleLine) + ": handle " + std::to_string(drop.handle);
        if (!handleIsOpen(drop.handle)) return report(EXIT_BAD_DROP_FILE, args.dropFile, handle + " is not open");
        // A telnet caller's handle that is some other file would be a caller who hung up at once.
        if (drop.socketHandle && !handleIsSocket(drop.handle))
            return report(EXIT_BAD_DROP_FILE, args.dropFile, handle + " is not a socket (comm type 2 is telnet)");
    }
    std::string program;
    if (const int code = findDoor(args.door.front(), std::getenv("PATH"), program, why); code != 0)
        return report(code, args.door.front(), why);
    NodePaths paths;
    Failure failure;
    if (!planNode(args.dropFile, *format, args.node, paths, failure))
        return report(EXIT_NODE, failure.subject, failure.message);
    // The node is this call's before a byte of it is written, and stays so through
    // the exec: the door takes the same lock again as the same process.
    const platform::NodeLock lock = platform::lockNodeFolder(paths.directory, true);
    if (lock.outcome == platform::NodeLockOutcome::HELD)
        return report(EXIT_NODE, paths.directory, platform::nodeHeldReason(lock.holder));
    if (!lock.why.empty()) report(EXIT_OK, paths.directory, lock.why);

    // The caller's record first (a USERS file can refuse it), PCBOARD.SYS last: once
    // it is there the call is ready.
    const std::string name = callerName(drop, args.name);
    std::uint16_t recordNumber = 0;
    std::string cutBack;
    const bool kept = keepCallerRecord(paths.users, drop, name, recordNumber, failure, &cutBack);
    if (!cutBack.empty()) report(EXIT_OK, paths.users, cutBack);
    if (!kept) return report(EXIT_NODE, failure.subject, failure.message);
    const TemplateValues values{drop.bbsName, drop.sysopName, paths.directoryDos,
                                paths.usersDos, paths.callerLogDos, drop.node};
    const std::string pcbDat = args.node.pcbDatFile.empty() ? pcbDatFromTemplate(values) : std::string();
    if (!writePcbDat(paths, args.node, pcbDat, failure) ||
        !writeNodePcbSys(paths, nodePcbSys(drop, name, recordNumber, logonMinute), failure))
        return report(EXIT_NODE, failure.subject, failure.message);

    const int code = execDoor(program, doorCommand(args.door, drop.line), wire, why);
    return report(code, args.door.front(), why);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    // The DOS names written for the door follow the drive variables it will see.
    platform::captureProcess(argc, argv, envp);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "attach") {
        if (args.size() != 2) return report(EXIT_USAGE, "attach", "needs one node directory or socket (see velnode --help)");
        return attachToDoor(std::string(args[1]));
    }
    Arguments parsed;
    Failure failure;
    if (!parseArguments(args, parsed, failure)) return report(EXIT_USAGE, failure.subject, failure.message);
    if (parsed.help || parsed.version) {
        if (parsed.help) std::cout << USAGE;
        else std::cout << "velnode " << RELEASE_VERSION << "\n";
        return std::cout.flush() ? EXIT_OK : EXIT_USAGE;
    }
    return run(parsed, minuteOfDayNow());
}
