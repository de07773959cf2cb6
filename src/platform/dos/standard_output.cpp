#include "platform/dos/standard_output.h"

#include <span>

#include "platform/dos/dos.h"

namespace platform {

namespace {

int writeThrough(TextRec& f) {
    const std::uint16_t count = f.bufferPos;
    f.bufferPos = 0;
    if (count == 0) return 0;
    const DosResult r = dosWriteHandle(f.handle, std::span<const std::uint8_t>(f.output(), count));
    return r.ok ? 0 : r.error;
}

// Standard output stays open for the life of the process: its close only writes.
int openThrough(TextRec& f) { return openWriteThrough(f, writeThrough); }

TextRec output;

bool open(const TextRec& f) { return f.mode == TextMode::Output && f.transfer != nullptr; }

}  // namespace

void openOnStandardOutput(TextRec& f) {
    f = TextRec{};
    f.handle = DOS_STDOUT;
    f.open = openThrough;
    tryRewrite(f);  // cannot fail
}

TextRec& standardOutput() {
    if (!open(output)) openOnStandardOutput(output);
    return output;
}

void resetStandardOutput() { openOnStandardOutput(output); }

}  // namespace platform
