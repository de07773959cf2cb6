// The local screen's share of the output: the pre-scroll that keeps wrapping text
// above the status rows, then the text through the ANSI driver (a line end through
// the window). While the text only draws inside the window above the status rows
// (characters, colours and erases in line; no cursor move, no bell) and the lines
// end in the window, it is held back and drawn when anything next looks at or
// changes the screen; a line that has left the window by then is never drawn, only
// its colour changes are kept.
#pragma once

#include <cstddef>
#include <string_view>

void localPreScroll(std::size_t textLength);
void localShow(std::string_view text);

// Every line drawn at once when off: the route the held one must match.
void holdLocalLines(bool on);
