// PCBOARD.SYS and USERS records as editable text, one "name = value" line per field,
// for the sysop's record tool. Bytes the door does not interpret appear as
// "raw@OFFSET = hex" lines, so a dump read back gives the same bytes.
//
// Values: texts in double quotes, padded to the field's width, with \" \\ and \xNN
// escapes (a value without quotes is the rest of the line after "= "); characters
// likewise, one of them; numbers in decimal; conferenceFlags as the list of set
// conference numbers; the MBF totals as a decimal number, or "hex:" and their eight
// bytes when no decimal gives those bytes back. Blank lines and lines beginning with
// "#" are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class RecordKind { PCBOARD_SYS, USERS };

std::size_t recordSize(RecordKind kind);

// The image before any line is applied: all spaces for PCBOARD.SYS; for a USERS
// record spaces in the text fields and zero bytes elsewhere.
void blankRecord(RecordKind kind, std::span<std::uint8_t> image);

// Every field and every uninterpreted byte range, in the order of the image.
std::string recordToText(RecordKind kind, std::span<const std::uint8_t> image);

struct RecordTextError {
    int line = 0;  // 1-based line of the text
    std::string message;
};

// Applies the lines in order over image (which must be recordSize long). Stops at
// the first bad line (unknown field, bad number, bad hex, out-of-range offset) and
// returns false with the reason; image may then be partly changed. A text longer
// than its field is cut to the field's width.
bool applyRecordText(RecordKind kind, std::string_view text, std::span<std::uint8_t> image,
                     RecordTextError& error);

// The eight-byte MBF double of value, the inverse of mbfToReal. False for a value
// that is not finite or too large for the form; a value too small for it gives 0.
bool realToMbf(double value, std::uint8_t bytes[8]);
