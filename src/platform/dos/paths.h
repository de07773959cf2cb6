// Inside the machine: how a DOS name becomes a host path or a device. Only the DOS
// services (dos.cpp) and the tools that name the door's files use this; the door
// above goes through platform/dos.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class DosDevice : std::uint8_t { None, Null, Console, Printer };

struct MappedName {
    std::string path;       // host path of a file name
    std::uint16_t error = 0;  // DOS error when the name cannot be mapped
    DosDevice device = DosDevice::None;
    int printer = 0;        // 1..3 for LPTn (PRN is LPT1)
};

// Devices are found by the final component's name before any extension, in any
// directory, as DOS does ("NUL", "nul.txt", "C:\X\LPT2").
MappedName mapDosName(std::string_view dosName);

// The host path that LPTn prints to (VELLPTn), empty when none is set.
std::string printerPath(int number);

// A mapped path from the root: a relative one joined to the current directory.
std::string absoluteHostPath(const std::string& hostPath);

// Host path of the directory part and the final component of a mapped path.
std::string parentOf(const std::string& hostPath);
std::string finalComponentOf(const std::string& hostPath);

// Compares without regard to case (ASCII letters only: host names are not CP437).
bool sameNameIgnoringCase(std::string_view a, std::string_view b);
// DOS wildcards over a whole name, without regard to case: "?" one character, "*"
// any run. A name without a dot also matches as if it ended in ".", so "*.*" and
// "USERS.*" find "USERS", as they do on DOS.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
