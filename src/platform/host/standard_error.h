// The host's standard error, where the door tells whoever started it what went wrong
// (a BBS's log, or the sysop's own terminal). A sysop's screen drawn with curses on
// that same terminal paints over such lines, and the terminal it gives back at the
// end no longer shows them: what was said meanwhile is said again then.
#pragma once

#include <string_view>

namespace platform {

// Writes the bytes to standard error, noting them while the terminal is covered.
// False when nothing could be written.
bool writeStandardError(std::string_view bytes);

// The sysop's screen is drawn on the terminal behind standard error from now on.
void coverStandardError();
// That screen has given the terminal back: what was written to standard error while
// it was covered is written again, once; a later cover starts afresh.
void uncoverStandardError();

}  // namespace platform
