/// @file velmar/prompts.h
/// Questions to the caller. Each shows its question in yellow, reads a short
/// answer, and wipes the question's line, leaving the cursor at its start.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

/// Asks `question` and returns the caller's answer in capitals, at most `maximum`
/// characters (1 to 128); empty when he just pressed Enter or the call is ending.
std::string promptInput(std::string_view question, int maximum);

/// Asks "Press (Enter) to continue: " on a new line and waits for the answer.
void pressEnter();

/// The "More:" question, asked only once the page is full (see lineCount() and the
/// caller's page length). Returns true when the display should stop: the caller
/// answers No, or stopped it before (lineCount() at 1000 or above), or the call is
/// ending; "NS" makes the rest non-stop.
bool morePrompt();

}  // namespace velmar
