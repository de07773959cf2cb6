#include "api/usage.h"

#include "velmar/version.h"

namespace {

// A door that names itself nowhere, called without argv[0].
constexpr std::string_view NAMELESS = "door";

// What every door's --help says of the toolkit, between the door's own paragraphs.
constexpr std::string_view TOOLKIT_HELP =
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
    "and in $door.err). A BBS other than PCBoard starts the door through velnode(1).\n";

std::string_view textOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// argv[0]'s last part; the door's own name for a command line without one.
std::string programName(const velmar::Door& door, std::string_view program) {
    const std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
    if (!program.empty()) return std::string(program);
    return std::string(textOf(door.name).empty() ? NAMELESS : textOf(door.name));
}

// A door's paragraph as --help prints it: its own lines, then a blank one before
// what follows, however its text ends.
std::string paragraph(std::string_view text, bool blankAfter) {
    std::string out(text);
    if (out.empty()) return out;
    if (out.back() != '\n') out += '\n';
    if (blankAfter && !out.ends_with("\n\n")) out += '\n';
    return out;
}

}  // namespace

std::string usageText(const velmar::Door& door, std::string_view program) {
    const std::string name = programName(door, program);
    return "Usage: " + name + " CONFIG_FILE SYSTEM_DIR [LOCAL]\n       " + name + " --help | --version\n\n" +
           paragraph(textOf(door.about), true) + std::string(TOOLKIT_HELP) + paragraph(textOf(door.more), false);
}

std::string versionText(const velmar::Door& door, std::string_view program) {
    std::string line = programName(door, program);
    if (!textOf(door.version).empty()) line += " " + std::string(textOf(door.version));
    return line + "\nVelmar " + velmar::version() + "\n";
}

std::string informationAsked(const velmar::Door& door, int argc, char** argv) {
    if (argc != 2) return {};
    const std::string_view arg = argv[1];
    const std::string_view program = textOf(argv[0]);
    if (arg == "--help" || arg == "-h") return usageText(door, program);
    if (arg == "--version") return versionText(door, program);
    return {};
}
