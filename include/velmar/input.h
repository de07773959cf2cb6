/// @file velmar/input.h
/// What the caller types. Every wait for a key also watches his time limit, the
/// carrier, the keyboard timeout and the sysop's keys; any of them can end the
/// call meanwhile (then hangupRequested() is true and the wait returns).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

/// Waits for one key from the caller or the sysop's keyboard and returns it (a
/// CP437 byte; Enter is 13). Returns 0 at once when the call is ending.
std::uint8_t getKey();

/// Reads a line from the caller (echoed as typed, Backspace edits, at most 255
/// characters), ends it on the screen and returns it in capitals. A trailing " NS"
/// or ";NS" is taken off and turns the next display non-stop. The line is also kept
/// for takeCommandWord().
std::string getInputLine();

/// Takes the next word of the last line getInputLine() read (words are parted by
/// blanks, semicolons and commas) and returns it; empty when no word is left.
std::string takeCommandWord();

/// The number the digits of the first 128 characters of `text` make, other
/// characters passed over ("1A2" is 12): a menu choice as typed. 0 for none, and
/// for a number past 2^31 - 1; a number past 32767 comes back as its low 16 bits,
/// signed, as the toolkit's record fields hold it.
int numberOf(std::string_view text);

}  // namespace velmar
