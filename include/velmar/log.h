/// @file velmar/log.h
/// The caller log: PCBoard's record of each call, shared by every node.
#pragma once

#include <string_view>

namespace velmar {

/// Writes `text` as a line of the caller log (indented by six blanks as the
/// toolkit's own lines, cut to the 62 characters of a 64-byte record with its CR
/// LF), and on the printer when the sysop has it on. With `echo` the line is shown
/// to the caller too, in white.
void logMessage(std::string_view text, bool echo = false);

}  // namespace velmar
