// The run time's text-file logic over a device record. It knows nothing of where the
// bytes go: the record's four operations do. A failure of a checked operation is a
// run-time error placed at the caller of that operation.

#include "platform/dos/text_rec.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/runtime.h"
#include "platform/machine/control_codes.h"

namespace platform {

namespace {

using ascii::CR;
using ascii::LF;
constexpr int END_OF_DATA = -1;

[[noreturn]] void failAt(int code, const void* caller) {
    runErrorAt(static_cast<std::uint16_t>(code), codeAddressOf(caller));
}

void requireInput(const TextRec& f, const void* caller) {
    if (f.mode == TextMode::Input) return;
    failAt(f.mode == TextMode::Closed ? RTE_FILE_NOT_OPEN : RTE_NOT_OPEN_FOR_INPUT, caller);
}

void requireOutput(const TextRec& f, const void* caller) {
    if (f.mode == TextMode::Output) return;
    failAt(f.mode == TextMode::Closed ? RTE_FILE_NOT_OPEN : RTE_NOT_OPEN_FOR_OUTPUT, caller);
}

// The next byte without taking it, refilling the buffer through the device;
// END_OF_DATA at the physical end.
int peekByte(TextRec& f, const void* caller) {
    if (f.bufferPos >= f.bufferFill) {
        f.bufferPos = 0;
        f.bufferFill = 0;
        if (!f.transfer) return END_OF_DATA;
        if (int r = f.transfer(f)) failAt(r, caller);
        f.bufferFill = std::min(f.bufferFill, f.bufferSize);
        if (f.bufferPos >= f.bufferFill) return END_OF_DATA;
    }
    return f.buf()[f.bufferPos];
}

// Hands the buffered output to the device; the buffer is empty afterwards.
int transferOut(TextRec& f) {
    int r = (f.bufferPos > 0 && f.transfer) ? f.transfer(f) : 0;
    f.bufferPos = 0;
    return r;
}

void put(TextRec& f, std::string_view text, const void* caller) {
    // A write-through device would be handed the same bytes at the end of the
    // statement anyway: straight from the text, in one piece, not copied and cut at
    // every buffer's length.
    if (f.bufferPos == 0 && f.transfer != nullptr && f.transfer == f.flush && !text.empty() &&
        text.size() <= UINT16_MAX) {
        f.handedOver = reinterpret_cast<const std::uint8_t*>(text.data());
        f.bufferPos = static_cast<std::uint16_t>(text.size());
        const int r = f.transfer(f);
        f.handedOver = nullptr;
        f.bufferPos = 0;
        if (r) failAt(r, caller);
        return;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t room = f.bufferSize - f.bufferPos;
        std::size_t n = std::min(room, text.size() - done);
        std::memcpy(f.buf() + f.bufferPos, text.data() + done, n);
        f.bufferPos = static_cast<std::uint16_t>(f.bufferPos + n);
        done += n;
        if (f.bufferPos >= f.bufferSize)
            if (int r = transferOut(f)) failAt(r, caller);
    }
}

// The end of a write statement.
void endStatement(TextRec& f, const void* caller) {
    if (f.flush)
        if (int r = f.flush(f)) failAt(r, caller);
}

int openFor(TextRec& f, TextOpen request) {
    if (!f.open) return RTE_FILE_NOT_ASSIGNED;
    if (f.mode != TextMode::Closed)
        if (int r = tryClose(f)) return r;
    f.request = request;
    f.bufferFill = 0;
    f.bufferPos = 0;
    if (int r = f.open(f)) {
        f.mode = TextMode::Closed;
        return r;
    }
    f.mode = request == TextOpen::Read ? TextMode::Input : TextMode::Output;
    return 0;
}

}  // namespace

std::string_view TextRec::nameView() const {
    return std::string_view(name.data(), strnlen(name.data(), name.size()));
}

int openWriteThrough(TextRec& f, TextFunc write) {
    f.transfer = write;
    f.flush = write;
    f.close = write;
    f.bufferPos = 0;
    f.bufferFill = 0;
    return 0;
}

void setTextBuffer(TextRec& f, std::uint8_t* buffer, std::uint16_t size) {
    if (!buffer || size == 0) {
        f.buffer = nullptr;
        f.bufferSize = static_cast<std::uint16_t>(f.ownBuffer.size());
    } else {
        f.buffer = buffer;
        f.bufferSize = size;
    }
    f.bufferFill = 0;
    f.bufferPos = 0;
}

int tryReset(TextRec& f) { return openFor(f, TextOpen::Read); }
int tryRewrite(TextRec& f) { return openFor(f, TextOpen::Write); }
int tryAppend(TextRec& f) { return openFor(f, TextOpen::Append); }

int tryClose(TextRec& f) {
    if (f.mode == TextMode::Closed) return RTE_FILE_NOT_OPEN;
    int r = f.mode == TextMode::Output ? transferOut(f) : 0;
    int closed = f.close ? f.close(f) : 0;
    f.mode = TextMode::Closed;
    f.bufferFill = 0;
    f.bufferPos = 0;
    return r ? r : closed;
}

[[gnu::noinline]] void reset(TextRec& f) {
    if (int r = tryReset(f)) failAt(r, __builtin_return_address(0));
}

[[gnu::noinline]] void rewrite(TextRec& f) {
    if (int r = tryRewrite(f)) failAt(r, __builtin_return_address(0));
}

[[gnu::noinline]] void append(TextRec& f) {
    if (int r = tryAppend(f)) failAt(r, __builtin_return_address(0));
}

[[gnu::noinline]] void close(TextRec& f) {
    if (int r = tryClose(f)) failAt(r, __builtin_return_address(0));
}

[[gnu::noinline]] void readLineInto(TextRec& f, char* out, std::size_t capacity, std::size_t& length) {
    const void* caller = __builtin_return_address(0);
    requireInput(f, caller);
    length = 0;
    for (;;) {
        int c = peekByte(f, caller);
        // The end of the text ends the line too, and stays where it is.
        if (c == END_OF_DATA || c == CTRL_Z) return;
        ++f.bufferPos;
        if (c == CR) {
            if (peekByte(f, caller) == LF) ++f.bufferPos;
            return;
        }
        if (c == LF) return;
        if (length < capacity) out[length++] = static_cast<char>(c);
    }
}

[[gnu::noinline]] char readChar(TextRec& f) {
    const void* caller = __builtin_return_address(0);
    requireInput(f, caller);
    int c = peekByte(f, caller);
    if (c == END_OF_DATA || c == CTRL_Z) return static_cast<char>(CTRL_Z);
    ++f.bufferPos;
    return static_cast<char>(c);
}

[[gnu::noinline]] bool eof(TextRec& f) {
    const void* caller = __builtin_return_address(0);
    requireInput(f, caller);
    int c = peekByte(f, caller);
    return c == END_OF_DATA || c == CTRL_Z;
}

[[gnu::noinline]] void write(TextRec& f, std::string_view text) {
    const void* caller = __builtin_return_address(0);
    requireOutput(f, caller);
    put(f, text, caller);
    endStatement(f, caller);
}

[[gnu::noinline]] void writeLine(TextRec& f, std::string_view text) {
    const void* caller = __builtin_return_address(0);
    requireOutput(f, caller);
    put(f, text, caller);
    put(f, "\r\n", caller);
    endStatement(f, caller);
}

[[gnu::noinline]] void flush(TextRec& f) {
    const void* caller = __builtin_return_address(0);
    requireOutput(f, caller);
    if (int r = transferOut(f)) failAt(r, caller);
}

}  // namespace platform
