// What the text drop files share: their lines, and the values on them read with a
// message that names the line. Line numbers count from 1, as the formats do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velnode/drop_file.h"

class DropLines {
public:
    // Splits at LF (a CR before it is dropped) and stops at a DOS end-of-file mark.
    // False for an empty file, binary bytes, an overlong line, or fewer than
    // `fewest` lines (named after `format` in the reason).
    bool split(std::string_view bytes, std::size_t fewest, std::string_view format, std::string& why);

    std::size_t count() const { return lines_.size(); }
    // The line without blanks at either end; empty past the end of the file.
    std::string_view text(int line) const;
    // A decimal number within [min, max]; otherwise false with the reason.
    bool number(int line, std::string_view what, long min, long max, long& out, std::string& why) const;
    // A number cut into [min, max], for values the file may hold wider than the
    // record does; false only when it is not a number.
    bool clampedNumber(int line, std::string_view what, long min, long max, long& out, std::string& why) const;
    // The number that a line begins with, up to a blank or a comma ("2400 BAUD,N,8,1").
    bool leadingNumber(int line, std::string_view what, long& out, std::string& why) const;
    // A COM port text, "COM1" or "COM1:" in any case: its number.
    bool comPort(int line, long& out, std::string& why) const;
    // A reason that names its line: "line 6: no caller name".
    static std::string about(int line, std::string_view message);

private:
    std::vector<std::string_view> lines_;
};

// The caller's line for a COM port text: COM0 is the BBS's own keyboard, any other
// port a remote caller at `baud`, whom the BBS runs the door for on his pty.
void setComPortLine(DropFile& out, long port, long baud);

// Texts of a drop file made whole: first and last name joined, inner runs of blanks
// kept as they are.
std::string joinedName(std::string_view first, std::string_view last);

// The connect speed as PCBOARD.SYS holds it (five characters) for a caller at `baud`
// bits per second; a speed that does not fit shows in thousands ("115K"), and 0 (the
// BBS does not say, as on a telnet line) shows as "TCP".
std::string connectSpeedOf(long baud);
