// What `quorla --help` and `--version` answer, and the whole usage a wrong command
// line gets on stderr beside the door's own screen lines.
#pragma once

#include <string>
#include <string_view>

// The usage, naming the program as it was called (`program` is argv[0]).
std::string usageText(std::string_view program);
std::string versionText(std::string_view program);

// --help, -h or --version alone: the answer, for stdout; else empty, and the door runs.
std::string informationAsked(int argc, char** argv);
