// The door's console offered on a UNIX socket, so that a sysop on another terminal
// can attach (velnode attach) to a door that runs headless: the attached sysops see
// the 80x25 cells, and their keys are the local keyboard's. Only the door's own
// user may attach; the socket is removed when the door ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/console/console.h"

namespace platform {

constexpr const char* CONSOLE_SOCKET_NAME = "console.sock";

struct AttachChoice {
    bool off = false;
    bool byDefault = false;  // no VELATTACH path: the node folder's own name
    std::string path;
};
// VELATTACH=PATH, VELATTACH=off, or unset (or empty): SYSTEM_DIR/console.sock.
AttachChoice chooseAttach(const std::vector<std::string>& environment, const std::string& systemDirectory);
// The name a door of user `uid` offers beside console.sock when another user holds
// that one, and velnode attach looks for next.
std::string userConsoleSocketName(unsigned uid);
// `name` in `folder` (the name alone for an empty folder).
std::string inFolder(const std::string& folder, const std::string& name);

// Listens on `path`, mode 0600, for sysops of user `owner` only (this process's
// effective user by default). A socket of ours there that no door answers is
// replaced; one that answers (or is busy) belongs to a live door and is left alone.
// A socket of another user is not a door of ours: removed where the folder allows,
// and said on stderr. False with the reason in `error` when the console cannot be
// offered (the door then runs without it).
bool offerConsole(const std::string& path, std::string& error);
bool offerConsole(const std::string& path, unsigned owner, std::string& error);
// As VELATTACH says, for the door whose SYSTEM_DIR is that host directory; what
// cannot be offered is said on stderr.
void offerConsoleFromEnvironment(const std::vector<std::string>& environment, const std::string& systemDirectory);
// Drops every sysop and removes the socket (only while it is still this door's).
void withdrawConsole();

// The socket's path while the console is offered, else empty.
const std::string& consoleSocketPath();
// How a sysop on another terminal attaches to this door, whose node folder is the
// host directory `nodeFolder`: the command ("velnode attach" and the folder when the
// socket is where velnode looks in it, else the socket) and the socket, both from
// the root; empty while the console is not offered.
struct AttachAdvice {
    std::string command;
    std::string socket;
};
AttachAdvice attachAdvice(const std::string& nodeFolder);
std::size_t attachedSysops();
// Whether any sysop sees the door's screen: its terminal is drawn, or one is attached.
bool sysopWatching();

// Whether the uid on the other end of a UNIX socket is `uid`.
bool peerHasUser(int fd, unsigned uid);

// The DOS shell on an attached sysop's terminal: wanted when the last key a sysop
// sent was F5 and he is still there. borrow asks him for the terminal and waits a
// bounded time; {-1, -1} when it does not come. giveBack closes the descriptors and
// hands the terminal back to him.
bool attachedTerminalWanted();
ConsoleBackend::Handles borrowAttachedTerminal();
void giveBackAttachedTerminal();

}  // namespace platform
