// The sysop's screen and keyboard: the window-aware console device, DOS standard
// output (with the local ANSI driver behind it) and the BIOS keyboard and cursor.
// Rows and columns are 1-based here.
#pragma once

#include <cstdint>
#include <string_view>

bool keyPressed();
std::uint8_t readKey();
// After readKey gave KEY_EXTENDED: the sysop keys read the scan code; without them
// it is dropped, so it is not taken for a key.
void handOverExtendedKey();
std::uint8_t whereX();
std::uint8_t whereY();
void gotoXY(std::uint8_t column, std::uint8_t row);
void setWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void clearScreen();
void clearToEndOfLine();
void scrollWindow();
// What the window device does with a line feed (after a carriage return, when
// asked), without a write: for text drawn later than it was written, perhaps in the
// middle of another write.
void windowLineFeed(bool carriageReturn);
void textBright();
void textReverse();
void textReverseBlink();
void setTextAttr(std::uint8_t attr);

// The console start-up: " \r" to standard output, then consoleOutput (the run
// time's standard output) bound to the window device and dosOutput opened on DOS
// standard output.
void initConsole();

// Write statements on the two text files (each flushed at once).
void consoleWrite(std::string_view text);
void consoleWriteLine(std::string_view text = {});
void dosOutputWrite(std::string_view text);

// One line to DOS standard error, the host's: whoever started the door (a BBS, its
// log) reads it there.
void standardErrorLine(std::string_view text);
// A failure the sysop must hear of although the call goes on: one line on the
// local screen and on standard error.
void reportToSysop(std::string_view text);
