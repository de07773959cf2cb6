/// @file velmar/log.h
/// The caller log: PCBoard's record of each call, shared by every node.
#pragma once

#include <string_view>

namespace velmar {

/// Writes `text` as a line of the caller log (indented as the toolkit's own lines,
/// cut to the log's 64-character records), and on the printer when the sysop has it
/// on. With `echo` the line is shown to the caller too, in white.
void logMessage(std::string_view text, bool echo = false);

}  // namespace velmar
