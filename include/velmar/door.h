/// @file velmar/door.h
/// The door as a whole: what it tells the toolkit about itself, the entry point that
/// runs it, and the two ways a call ends.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

/// What the toolkit needs to know of a door. Only `name` and `body` are required.
struct Door {
    /// The program's name for `--help` and `--version`, when the command line names
    /// none (argv[0] is used when it does).
    const char* name = nullptr;
    /// The door's own version, printed by `--version` above the toolkit's.
    const char* version = nullptr;
    /// What `--help` says of the door after the usage lines: what it does and what
    /// CONFIG_FILE holds. The toolkit adds its environment settings and exit codes.
    const char* about = nullptr;
    /// Printed last by `--help`: where to read more.
    const char* more = nullptr;
    /// The door itself. It is called once the caller is on the line and the
    /// node's files are read; when it returns, the call ends as closeDoor(true).
    void (*body)() = nullptr;
};

/// Runs a door as a whole program: answers `--help` and `--version`, takes the node
/// folder (one door per node), sets up the caller's line from VELCOM1 and VELCOM2,
/// the sysop's screen from VELCONSOLE and the attach socket, reads PCBOARD.SYS,
/// PCBOARD.DAT and the caller's USERS record, calls `door.body`, and logs the
/// caller off. Returns the exit code for main() to return: 0 for an orderly end,
/// 99 after a fatal error. A second end signal ends the process by that signal
/// and does not return.
int run(int argc, char** argv, char** envp, const Door& door);

/// The whole main() of a door: `VELMAR_MAIN(myDoor)` where myDoor is a velmar::Door.
#define VELMAR_MAIN(door) \
    int main(int argc, char** argv, char** envp) { return ::velmar::run(argc, argv, envp, (door)); }

/// Ends the call. A caller still on the line is handed back to the BBS; when the
/// call is ending (hangupRequested()) the toolkit logs him off itself: the closing
/// file, his minutes used in the caller log and his USERS record, the log's closing
/// lines, the line hung up. Either way PCBOARD.SYS and the USERS record are written
/// back and run() returns 0. With `showBanner` the toolkit's closing line is shown
/// to the caller first. Never returns.
[[noreturn]] void closeDoor(bool showBanner = true);

/// Ends the call for a reason the door cannot go on from (a file it must have is
/// missing, say). "Error: " and `text` go to $door.err in the current directory
/// (the door's folder), to stderr, to the sysop's screen and into the caller log;
/// the caller is told that something is wrong and handed back; run() returns 99.
/// Never returns.
[[noreturn]] void fatalError(std::string_view text);

/// True once the call is ending: the caller hung up, his time ran out, the
/// keyboard timed out, or the sysop pressed a key that ends it. Input then returns
/// at once with nothing; a door should leave its loops and return from its body.
bool hangupRequested();

/// Sets the name shown on the sysop's status line and in $door.err (at most 20
/// characters are kept), "Velmar" until a door sets its own. The status line,
/// drawn at start-up, shows it from its next redraw (a sysop key, the keyboard
/// timeout's idle marks).
void setProgramName(std::string_view name);

/// The CONFIG_FILE argument, the door's own configuration file, as a DOS name
/// (the text functions of velmar/files.h open it).
std::string configFile();

}  // namespace velmar
