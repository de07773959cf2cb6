#pragma once

#include <string_view>

void installExitHook();
void doorExitHook();
[[noreturn]] void fatalError(std::string_view text);
[[noreturn]] void doorError(std::string_view text);
void errorDelay();
