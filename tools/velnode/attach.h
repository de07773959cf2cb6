// velnode attach: the sysop's terminal on a running door's console socket. The
// door's 80x25 cells are drawn here as on its own console, and the keys typed here
// are its local keyboard's; Ctrl-] lets go and the door goes on.
#pragma once

#include <string>

constexpr int EXIT_NO_DOOR = 1;
// The key that detaches (it never reaches the door): Ctrl-], as the PC gives it.
constexpr unsigned char DETACH_CHARACTER = 0x1D;

// DIR/console.sock for a directory (or, where another user holds that name, the
// socket this user's door offers beside it), else the socket itself.
std::string consoleSocketFor(const std::string& target, unsigned uid);
// Why the socket at `path` is not the console of a door of user `uid` (a symbolic
// link, not a socket, another user's), or empty when it is.
std::string checkConsoleSocket(const std::string& path, unsigned uid);

// Attaches to the door at `target` until the sysop detaches or the door ends; 0
// then, EXIT_NO_DOOR (with the reason on stderr) when no door lets him in.
int attachToDoor(const std::string& target);
