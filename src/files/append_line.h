// One line appended to a text file that doors on other nodes append to as well.
#pragma once

#include <string_view>

// Appends `line` (cut at 255 bytes) and CR LF to the file, made when it is not
// there, as one write under a lock on the whole file, so that other nodes doing
// the same at the same moment neither lose a line nor split one. A lock another
// node holds is asked for again every 50 ms for up to 10 s. False, after the DOS
// error line naming the file, when the file cannot be opened, stays locked, or
// does not take the whole line; nothing of the line is then left in the file.
bool appendLineLocked(std::string_view name, std::string_view line);
