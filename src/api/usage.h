// What a door's --help and --version answer, and the whole usage a wrong command
// line gets on stderr beside the toolkit's own screen lines.
#pragma once

#include <string>
#include <string_view>

#include "velmar/door.h"

// The usage, naming the program as it was called (`program` is argv[0]).
std::string usageText(const velmar::Door& door, std::string_view program);
std::string versionText(const velmar::Door& door, std::string_view program);

// --help, -h or --version alone: the answer, for stdout; else empty, and the door runs.
std::string informationAsked(const velmar::Door& door, int argc, char** argv);
