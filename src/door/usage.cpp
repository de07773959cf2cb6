#include "door/usage.h"

#include "util/version.h"

namespace {

constexpr std::string_view DEFAULT_NAME = "quorla";

std::string_view baseName(std::string_view program) {
    const std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
    return program.empty() ? DEFAULT_NAME : program;
}

constexpr const char* BODY =
    "Quorla, a tutorial door for a PCBoard-style BBS node. The BBS starts it for one\n"
    "caller after writing PCBOARD.SYS into SYSTEM_DIR; it shows the caller a menu of\n"
    "tutorials and hands him back with PCBOARD.SYS and his USERS record written back.\n"
    "\n"
    "  CONFIG_FILE  the door's configuration file (QUORLA.CNF): the toolkit's first\n"
    "               line, then a subject code and its title per pair of lines\n"
    "  SYSTEM_DIR   the node folder, with PCBOARD.SYS and PCBOARD.DAT (a DOS name such\n"
    "               as C:\\PCB maps to the host through VELDRIVE_C); one door at a time\n"
    "  LOCAL        a session for the sysop at the keyboard, without PCBOARD.SYS\n"
    "\n"
    "Environment:\n"
    "  VELCOM1, VELCOM2  the wire behind COM1 and COM2: stdio, fd:N, listen:HOST:PORT,\n"
    "                    connect:HOST:PORT or a device such as /dev/ttyS0[,nocarrier],\n"
    "                    each after telnet+ and utf8+ where wanted\n"
    "  VELCONSOLE        the sysop's screen: tty, none, or a terminal device\n"
    "  VELATTACH         the console socket for velnode attach: a path, or off\n"
    "                    (default: console.sock in SYSTEM_DIR)\n"
    "  VELDEBUG=ON       copy what the caller is shown into DEBUG.OUT\n"
    "  VELDRIVE_C, ...   the host folder behind each DOS drive letter\n"
    "  VELLPT1, ...      the host file behind each printer, for the caller log's copy\n"
    "  COMSPEC, SHELL    the sysop's shell for F5 (else /bin/sh)\n"
    "\n"
    "Exit status: 0 for every orderly end, 99 for a fatal one (the reason on stderr\n"
    "and in $door.err). A BBS other than PCBoard starts the door through velnode(1).\n"
    "More in quorla(1) and README.md: /usr/share/doc/quorla from the package,\n"
    "/usr/local/share/doc/quorla after make install.\n";

}  // namespace

std::string usageText(std::string_view program) {
    const std::string name(baseName(program));
    return "Usage: " + name + " CONFIG_FILE SYSTEM_DIR [LOCAL]\n       " + name + " --help | --version\n\n" + BODY;
}

std::string versionText(std::string_view program) {
    return std::string(baseName(program)) + " " + RELEASE_VERSION + "\n";
}

std::string informationAsked(int argc, char** argv) {
    if (argc != 2) return {};
    const std::string_view arg = argv[1];
    const std::string_view program = argv[0] != nullptr ? argv[0] : DEFAULT_NAME;
    if (arg == "--help" || arg == "-h") return usageText(program);
    if (arg == "--version") return versionText(program);
    return {};
}
