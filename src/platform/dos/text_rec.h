// Text files as the run time knows them: a record with a buffer and four device
// operations, and the line and character operations built on it. The checked forms
// raise a run-time error carrying the DOS error code; the try forms return it.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string_view>

#include "platform/machine/control_codes.h"


namespace platform {

enum class TextMode : std::uint8_t { Closed, Input, Output };
enum class TextOpen : std::uint8_t { Read, Write, Append };

struct TextRec;
// A device operation: 0 when it went well, else a DOS error code.
using TextFunc = int (*)(TextRec&);

constexpr std::uint16_t NO_HANDLE = 0xFFFF;
constexpr std::uint8_t CTRL_Z = ascii::SUB;  // the end of a DOS text

struct TextRec {
    std::uint16_t handle = NO_HANDLE;
    TextMode mode = TextMode::Closed;
    TextOpen request = TextOpen::Read;  // what the open is asked for
    std::array<std::uint8_t, 128> ownBuffer{};
    std::uint8_t* buffer = nullptr;  // ownBuffer unless a caller supplied a larger one
    std::uint16_t bufferSize = 128;
    std::uint16_t bufferFill = 0;  // bytes held (input)
    std::uint16_t bufferPos = 0;   // next byte to use (input) or bytes held (output)
    // Zero-filled: room for the longest host path and the zero after it.
    std::array<char, PATH_MAX> name{};
    TextFunc open = nullptr;
    TextFunc transfer = nullptr;
    TextFunc flush = nullptr;
    TextFunc close = nullptr;

    // A write-through device's text, handed over in place of the buffer (bufferPos
    // bytes of it) while its transfer runs; the buffer otherwise.
    const std::uint8_t* handedOver = nullptr;

    std::uint8_t* buf() { return buffer ? buffer : ownBuffer.data(); }
    const std::uint8_t* output() { return handedOver ? handedOver : buf(); }
    std::string_view nameView() const;
};

// The open operation of a device that writes whatever the buffer holds at every
// flush, and again at its close: the console's, standard output's. Its transfer
// reads output(): a write made while the buffer is empty is handed over whole,
// uncopied.
int openWriteThrough(TextRec& f, TextFunc write);

// Gives the record a caller's buffer (PCBOARD.DAT reads with 4096 bytes).
void setTextBuffer(TextRec& f, std::uint8_t* buffer, std::uint16_t size);

int tryReset(TextRec& f);     // open for reading
int tryRewrite(TextRec& f);   // create for writing
int tryAppend(TextRec& f);    // open for writing at the end
int tryClose(TextRec& f);

void reset(TextRec& f);
void rewrite(TextRec& f);
void append(TextRec& f);
void close(TextRec& f);

// Reading. A line ends at CR LF (or a lone CR or LF); Ctrl-Z or the physical end
// ends the text. readLineInto keeps what fits and passes over the rest of the line.
void readLineInto(TextRec& f, char* out, std::size_t capacity, std::size_t& length);
char readChar(TextRec& f);  // Ctrl-Z at the end
bool eof(TextRec& f);

// Writing; each write statement flushes through the device's flush operation.
void write(TextRec& f, std::string_view text);
void writeLine(TextRec& f, std::string_view text = {});
void flush(TextRec& f);

}  // namespace platform
