#pragma once

#include <string_view>

void logMessage(std::string_view text, bool echo);
void logLine(std::string_view text, bool echo);
void printLine(std::string_view text);
