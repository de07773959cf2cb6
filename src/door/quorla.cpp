// What Quorla tells the toolkit of itself: its name and version for --help and
// --version, its own paragraphs of --help around the toolkit's, and its body.
#include "door/door.h"

namespace {

constexpr const char* ABOUT =
    "Quorla, a tutorial door for a PCBoard-style BBS node. The BBS starts it for one\n"
    "caller after writing PCBOARD.SYS into SYSTEM_DIR; it shows the caller a menu of\n"
    "tutorials and hands him back with PCBOARD.SYS and his USERS record written back.\n"
    "\n"
    "  CONFIG_FILE  the door's configuration file (QUORLA.CNF): the toolkit's first\n"
    "               line, then a subject code and its title per pair of lines\n"
    "  SYSTEM_DIR   the node folder, with PCBOARD.SYS and PCBOARD.DAT (a DOS name such\n"
    "               as C:\\PCB maps to the host through VELDRIVE_C); one door at a time\n"
    "  LOCAL        a session for the sysop at the keyboard, without PCBOARD.SYS\n"
    "\n";

constexpr const char* MORE =
    "More in quorla(1) and README.md: /usr/share/doc/quorla from the package,\n"
    "/usr/local/share/doc/quorla after make install.\n";

}  // namespace

const velmar::Door QUORLA{
    .name = "quorla",
    .version = QUORLA_VERSION,
    .about = ABOUT,
    .more = MORE,
    .body = runQuorla,
};
