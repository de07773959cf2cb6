#pragma once

#include <string_view>

void installExitHook();
void doorExitHook();
[[noreturn]] void fatalError(std::string_view text);
[[noreturn]] void doorError(std::string_view text);
// A start that must leave the node alone (another door's): "Error: " and the text
// in $door.err, on stderr and on the local screen, then exit code 99 at once.
[[noreturn]] void refuseStart(std::string_view text);
void errorDelay();
