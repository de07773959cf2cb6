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
    std::string path;
};
// VELATTACH=PATH, VELATTACH=off, or unset (or empty): SYSTEM_DIR/console.sock.
AttachChoice chooseAttach(const std::vector<std::string>& environment, const std::string& systemDirectory);

// Listens on `path`, mode 0600. A socket there that no door answers is replaced;
// one that answers belongs to a live door and is left alone. False with the reason
// in `error` when the console cannot be offered (the door then runs without it).
bool offerConsole(const std::string& path, std::string& error);
// As VELATTACH says, for the door whose SYSTEM_DIR is that host directory; what
// cannot be offered is said on stderr.
void offerConsoleFromEnvironment(const std::vector<std::string>& environment, const std::string& systemDirectory);
// Drops every sysop and removes the socket (only while it is still this door's).
void withdrawConsole();

// The socket's path while the console is offered, else empty.
const std::string& consoleSocketPath();
std::size_t attachedSysops();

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
