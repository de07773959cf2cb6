// The display engine: a file shown line by line through the output path, with its
// graphics variant, macros, "More:" paging and abort, in one of five modes.
#include "sysop/display_file.h"

#include <bit>
#include <string>

#include "files/dos_file.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "platform/machine/byte_lanes.h"
#include "platform/machine/control_codes.h"
#include "state/session_state.h"
#include "util/environment.h"
#include "util/text.h"

namespace {

constexpr std::size_t READ_BLOCK = 256;
constexpr std::size_t LINE_CAPACITY = 160;
using platform::ascii::CR;
using platform::ascii::ESC;
using platform::ascii::LF;
using platform::ascii::SUB;

using LineBuffer = PString<LINE_CAPACITY>;

// What goes into the line buffer as it is: not a line end nor the end of the text.
bool isOrdinary(std::uint8_t b) { return b != LF && b != CR && b != SUB; }

// How many bytes at the front of `bytes` are ordinary: sixteen at a time, each
// compared with the three stops at once.
std::size_t ordinaryRun(const std::uint8_t* bytes, std::size_t count) {
    using platform::LANE_COUNT;
    const platform::ByteLanes lf = platform::splatLanes(LF), cr = platform::splatLanes(CR),
                              sub = platform::splatLanes(SUB);
    std::size_t n = 0;
    for (; n + LANE_COUNT <= count; n += LANE_COUNT) {
        const platform::ByteLanes v = platform::loadLanes(bytes + n);
        if (const unsigned stops = platform::laneMask((v == lf) | (v == cr) | (v == sub)))
            return n + static_cast<std::size_t>(std::countr_zero(stops));
    }
    while (n < count && isOrdinary(bytes[n])) ++n;
    return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void flushLine(LineBuffer& line) {
    if (line.empty()) return;
    if (line.find("$") != LineBuffer::npos) {
        WorkString text(line);
        replaceText(text, "$FIRST$", g.host.callerFirstName);
        replaceText(text, "$SCRATCH$", g.host.scratchName);
        replaceText(text, "$SYSOP$", g.host.pcbDat.sysopName.view());
        displayText(text);
    } else {
        displayText(line);
    }
    line.clear();
}

std::string_view columns(const LineBuffer& line, std::size_t first, std::size_t last) {
    std::string_view v = line.view();
    if (first > v.size()) return {};
    return v.substr(first - 1, last - first + 1);
}

void listingLine(const LineBuffer& line) {
    if (!g.host.graphicsMode) {
        displayLine(line);
        return;
    }
    if (line.length() >= 21 && (isDigit(line[0]) || isAsciiLetter(line[0])) && isDigit(line[20])) {
        WorkString text = colorMagenta() + columns(line, 1, 13);
        text += colorRed();
        text += columns(line, 14, 22);
        text += colorGreen();
        text += columns(line, 23, 32);
        text += colorGray();
        text += columns(line, 33, 159);
        displayLine(text);
    } else {
        displayLine(colorWhite() + line);
    }
}

void archiveReportLine(const LineBuffer& buffer) {
    WorkString line(buffer);
    std::size_t p = line.find(".ARC is not an archive.");
    if (p == WorkString::npos) p = line.find(".ARC has errors.");
    if (p != WorkString::npos) {
        PString<30> archive(line.view().substr(0, p + 4));
        logMessage("Invalid archive (" + archive + ") deleted.", false);
        dosDelete(archive);
    }
    for (std::size_t i = 0; i < line.length(); ++i)
        if (line[i] == '/') line[i] = '\\';
    while (!line.empty()) {
        while (!line.empty() && line.first() == ' ') {
            displaySpace();
            line.erase(0, 1);
        }
        PString<128> word = nextWord(line);
        displayText(stripPath(word));
        displaySpace();
    }
    newLine();
}

void numberedLine(const LineBuffer& line, std::int16_t number) {
    PString<128> digits = intToStr(number);
    WorkString text;
    for (std::size_t n = digits.length(); n < 3; ++n) text += ' ';
    text += digits;
    text += ": ";
    text += line;
    displayLine(text);
}

void endLine(LineBuffer& line, std::uint8_t mode, std::int16_t number) {
    switch (mode) {
        case MODE_LISTING: listingLine(line); break;
        case MODE_ARCHIVE_REPORT: archiveReportLine(line); break;
        case MODE_SEMICOLON:
            if (line.first() == ';') line[0] = ' ';
            displayLine(line);
            break;
        case MODE_NUMBERED: numberedLine(line, number); break;
        default:
            flushLine(line);
            newLine();
            break;
    }
    line.clear();
}

}  // namespace

void displayFile(std::string_view name) { displayFileInMode(name, MODE_TEXT); }

void displayFileInMode(std::string_view fileName, std::uint8_t mode) {
    PathText name(fileName);
    if (morePrompt()) return;
    if (g.host.graphicsMode) {
        name += 'G';
        if (!fileExists(name)) name.popBack();
    }
    std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ);
    if (handle < 0) return;
    displayDefaultColor();

    std::uint8_t block[READ_BLOCK];
    LineBuffer line;
    std::int32_t count = 0;
    std::size_t next = 1;
    std::int16_t lineNumber = 0;
    bool started = false;
    // The colour memory is emptied before each byte is looked at; only line ends,
    // a full line buffer and the end of the file use it, so it is emptied before
    // each of those.
    while (!started || count != 0) {
        started = true;
        if (next > static_cast<std::size_t>(count < 0 ? 0 : count)) {
            g.io.lastColorSent.clear();
            block[0] = SUB;
            next = 1;
            count = dosRead(handle, block);
            if (count <= 0) count = 1;  // the preset Ctrl-Z then ends the display
        }
        // A stretch of ordinary bytes goes into the line buffer at once: the first
        // byte of a listing line is left to the byte-wise path, for its ESC.
        const auto* stretch = block + (next - 1);
        if (isOrdinary(*stretch) && !(mode == MODE_LISTING && line.empty())) {
            const std::size_t left = static_cast<std::size_t>(count) - (next - 1);
            const std::size_t room = LINE_CAPACITY - line.length();
            const std::size_t n = ordinaryRun(stretch, left < room ? left : room);
            line.append(std::string_view(reinterpret_cast<const char*>(stretch), n));
            next += n;
            if (line.full()) {
                g.io.lastColorSent.clear();
                flushLine(line);
            }
            continue;
        }
        g.io.lastColorSent.clear();
        std::uint8_t b = block[next - 1];
        ++next;
        if (b == LF) continue;
        if (b == CR) {
            ++lineNumber;
            endLine(line, mode, lineNumber);
            if (morePrompt()) count = 0;
            continue;
        }
        if (b == SUB) {
            flushLine(line);
            count = 0;
            continue;
        }
        line.push(static_cast<char>(b));
        if (line.length() == 1 && mode == MODE_LISTING && b == ESC)
            mode = MODE_TEXT;
        else if (line.full())
            flushLine(line);
    }
    flushLine(line);
    dosClose(handle);
}
