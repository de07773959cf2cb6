// Handing the call to the door: its arguments, the caller's line in VELCOM1, and
// the exec that makes velnode the door, so its exit code, its signals and the
// inherited line are the door's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velnode/drop_file.h"

constexpr const char* WIRE_VARIABLE = "VELCOM1";
constexpr const char* LOCAL_ARGUMENT = "LOCAL";
// A sysop's VELCOM1 ending in this is layers only (utf8+, telnet+): they go over
// the line the drop file names.
constexpr char WIRE_LAYER_END = '+';
constexpr int EXIT_NOT_EXECUTABLE = 126;
constexpr int EXIT_NOT_FOUND = 127;

// DOOR and its arguments as the sysop gave them, with LOCAL added for a caller at
// the BBS's keyboard unless it is already the last.
std::vector<std::string> doorCommand(const std::vector<std::string>& sysopCommand, CallerLine line);

// The wire the door is given: none when the sysop set VELCOM1 (that one wins) or
// the caller is local; else the inherited handle, or stdio, under the sysop's
// layers when his VELCOM1 holds only those ("" then means: unset VELCOM1).
std::optional<std::string> wireFor(const DropFile& drop, const char* sysopWire);

bool handleIsOpen(int fd);
bool handleIsSocket(int fd);

// Finds DOOR as execvp would (PATH, unless the name has a "/"): 0 and its path, or
// the exit code for a door that cannot run, with the reason.
int findDoor(const std::string& door, const char* pathVariable, std::string& program, std::string& why);

// Sets the wire and replaces this process with the door. Returns only when the
// exec fails: the exit code, with the reason.
int execDoor(const std::string& program, const std::vector<std::string>& command,
             const std::optional<std::string>& wire, std::string& why);
