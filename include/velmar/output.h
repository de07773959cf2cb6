/// @file velmar/output.h
/// What the caller sees: text and lines, colours, and where the page stands.
/// Everything shown goes to the caller's line, the sysop's screen and, when the
/// sysop captures the call, the capture file.
#pragma once

#include <string>
#include <string_view>

namespace velmar {

/// @name Text
/// @{

/// Shows `text` (at most 255 bytes, CP437) as it is, without a line end. ANSI
/// sequences in it reach the caller as they are; an ANSI caller sees them drawn,
/// others should not be sent them (see Caller::graphics). Meanwhile the keys are
/// looked at: Ctrl-K (the sysop's, or the caller's under the interrupt-driven serial
/// driver) stops a long display (lineCount() then says so), and the sysop's keys work.
void displayText(std::string_view text);

/// Ends the line and counts it toward the page (lineCount()). It asks nothing
/// itself: a door showing a list of its own calls morePrompt() after each line,
/// which asks "More:" once the caller's page is full.
void newLine();

/// displayText(text), then newLine().
void displayLine(std::string_view text);

/// One blank.
void displaySpace();

/// @}
/// @name Colours
/// Each returns the ANSI sequence of its colour, as the colour file VELCOLOR or
/// the defaults set it, so a door can put them into any text it shows. The text is
/// empty for a caller without ANSI graphics, and also when it is the sequence the
/// toolkit gave out last (taken to be in force already): show each one asked for.
/// So the order of the calls counts, and C++ leaves the order of the operands of
/// `+` to the compiler (GCC calls `colorNormal()` in `colorRed() + "x" +
/// colorNormal()` first): ask for each colour in a statement of its own, in the
/// order it is shown.
/// @{

std::string colorRed();      ///< The red of the colour table.
std::string colorGreen();    ///< The green of the colour table.
std::string colorYellow();   ///< The yellow of the colour table: questions.
std::string colorMagenta();  ///< The magenta of the colour table.
std::string colorCyan();     ///< The cyan of the colour table.
std::string colorWhite();    ///< The white of the colour table.
std::string colorGray();     ///< The gray of the colour table.
std::string colorNormal();   ///< Back to the normal colour (the table's gray).
/// The sequence ESC [ `code` m for an ANSI caller (`code` such as "1;33"), empty
/// for others.
std::string colorSequence(std::string_view code);
/// Shows `text` in green.
void displayGreen(std::string_view text);
/// Shows `text` in yellow.
void displayYellow(std::string_view text);
/// Switches to the board's default colour (PCBOARD.DAT's).
void displayDefaultColor();
/// Reads a colour file (a comment line, then one SGR code per line in the order
/// red, green, yellow, blue, magenta, cyan, white, gray; blue is kept but no
/// function gives it) over the colour table; a colour whose line is missing at the
/// end of the file becomes empty. A file that is not there leaves the table as it is.
void loadColorFile(std::string_view name);

/// @}
/// @name The page
/// @{

/// Lines shown since the last question: 1 after a question, at or above 1000 once
/// the caller stopped the display (Ctrl-K, or No at "More:"), negative while he
/// asked for it non-stop ("NS"). A door drawing a long list should stop at 1000.
int lineCount();

/// Stops what is being shown as Ctrl-K does: the bytes not yet sent are dropped
/// and lineCount() says stopped.
void abortOutput();

/// @}

}  // namespace velmar
