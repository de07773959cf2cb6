#include "hostfiles/pcbdat.h"

#include <array>

#include "files/dos_file.h"
#include "files/text_file.h"
#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

// A reader's capacity n keeps n - 1 characters of the line, as a string variable of
// that declared size would.
constexpr std::size_t TEXT_CAPACITY = 255;
constexpr std::size_t FLAG_CAPACITY = 256;
constexpr std::size_t NUMBER_CAPACITY = 10;
constexpr std::size_t SKIP_CAPACITY = 256;
constexpr std::size_t EVENT_TIME_CAPACITY = 8;

constexpr std::uint16_t PCBDAT_BUFFER_SIZE = 4096;
constexpr double WRONG_VERSION_PAUSE_MS = 2000;
constexpr char COMMENT_MARK = '#';
constexpr std::size_t COM_PORT_CHAR = 3;  // "COM1": the digit; "NONE": the "E"
constexpr char NO_PORT_CHAR = 'E';
constexpr std::int16_t NO_PORT = -1;
constexpr std::uint8_t SEVEN_BIT_CODE = '7';

enum class Reader : std::uint8_t { Skip, Text, Flag, Number };

// What one reading carries from line to line.
struct ReadContext {
    WorkString colorSecondPart;  // line 110, joined when line 111 arrives
};

// Stores one value; index counts the lines of a row from 0 (the sysop macros).
using Store = void (*)(ReadContext& ctx, std::string_view line, int index);

struct LineRule {
    int first;
    int last;
    Reader reader;
    Store store = nullptr;      // null: the line is passed over or its value not kept
    std::size_t capacity = 0;   // 0: the reader's own
};

PcbDatSettings& dat() { return g.host.pcbDat; }

// A number line whose value is never negative, as PCBoard reads it: a timeout of
// 40000 minutes, taken as -25536, would cut every caller off at once.
std::uint16_t unsignedNumber(std::string_view line) { return static_cast<std::uint16_t>(digitsToInt(line)); }

bool flagLine(std::string_view line) {
    return !line.empty() && (line.front() == '-' || line.front() == 'Y');
}

void checkHeader(ReadContext&, std::string_view line, int) {
    if (line == PCBDAT_HEADER) return;
    consoleWriteLine("DOOR not tested with this version of PCBoard!");
    consoleWriteLine(WorkString("Expected: ") + PCBDAT_HEADER);
    delayMs(WRONG_VERSION_PAUSE_MS);
}

void storeComPort(ReadContext&, std::string_view line, int) {
    // A line too short to name a port counts as no port.
    if (line.size() <= COM_PORT_CHAR || line[COM_PORT_CHAR] == NO_PORT_CHAR) {
        g.host.comPortIndex = NO_PORT;
        return;
    }
    g.host.comPortIndex =
        static_cast<std::int16_t>(static_cast<std::uint8_t>(line[COM_PORT_CHAR]) - '1');
}

void storeDefaultColor(ReadContext& ctx, std::string_view line, int) {
    g.host.defaultColor = WorkString(line) + ";" + ctx.colorSecondPart;
}

// PCBOARD.DAT 14.0, line by line; the rows cover lines 1 to 120 without a gap.
constexpr LineRule LINE_TABLE[] = {
    {1, 1, Reader::Skip, checkHeader},
    {2, 2, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().sysopName, v); }},
    {3, 3, Reader::Skip},
    {4, 4, Reader::Flag},
    {5, 5, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().localGraphics = flagLine(v); }},
    {6, 27, Reader::Skip},
    {28, 28, Reader::Text},
    {29, 29, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().usersPath, v); }},
    {30, 30, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().callerLogPath, v); }},
    {31, 31, Reader::Text},
    {32, 32, Reader::Skip},
    {33, 34, Reader::Text},
    {35, 41, Reader::Skip},
    {42, 42, Reader::Text},
    {43, 45, Reader::Skip},
    {46, 46, Reader::Text},
    {47, 47, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().goodbyeFile, v); }},
    {48, 51, Reader::Skip},
    {52, 52, Reader::Skip, storeComPort},
    {53, 55, Reader::Skip},
    {56, 56, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().offHookCommand, v); }},
    {57, 57, Reader::Flag},
    {58, 60, Reader::Skip},
    {61, 61, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().offHookOnExit = flagLine(v); }},
    {62, 70, Reader::Skip},
    {71, 71, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().eightBitInput = flagLine(v); }},
    {72, 72, Reader::Flag},
    {73, 76, Reader::Skip},
    {77, 77, Reader::Flag},
    {78, 78, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().sysopExitFlag = flagLine(v); }},
    {79, 81, Reader::Skip},
    {82, 82, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().escInInput = flagLine(v); }},
    {83, 85, Reader::Flag},
    {86, 86, Reader::Skip},
    {87, 87, Reader::Flag},
    {88, 88, Reader::Skip},
    {89, 89, Reader::Number, [](ReadContext&, std::string_view v, int) { dat().keyboardTimeout = unsignedNumber(v); }},
    {90, 90, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().networkNode = flagLine(v); }},
    {91, 91, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().nodeId, v); }},
    {92, 92, Reader::Number},
    {93, 93, Reader::Skip},
    {94, 94, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().boardName, v); }},
    {95, 96, Reader::Skip},
    {97, 106, Reader::Text, [](ReadContext&, std::string_view v, int i) { setHeapString(dat().sysopMacros[i], v); }},
    {107, 107, Reader::Skip},
    {108, 108, Reader::Number, [](ReadContext&, std::string_view v, int) { dat().highestConference = digitsToInt(v); }},
    {109, 109, Reader::Number},
    {110, 110, Reader::Text, [](ReadContext& c, std::string_view v, int) { c.colorSecondPart = v; }},
    {111, 111, Reader::Text, storeDefaultColor},
    {112, 112, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().eventActive = flagLine(v); }},
    {113, 113, Reader::Skip, [](ReadContext&, std::string_view v, int) { dat().eventTime = v; }, EVENT_TIME_CAPACITY},
    {114, 114, Reader::Number, [](ReadContext&, std::string_view v, int) { dat().eventMargin = digitsToInt(v); }},
    {115, 115, Reader::Flag},
    {116, 116, Reader::Flag, [](ReadContext&, std::string_view v, int) { dat().noEventReduction = flagLine(v); }},
    {117, 117, Reader::Skip},
    {118, 118, Reader::Flag},
    {119, 119, Reader::Text, [](ReadContext&, std::string_view v, int) { setHeapString(dat().printerPort, v); }},
    {120, 120, Reader::Number},
};

constexpr int LAST_LINE_READ = 120;

constexpr bool tableCoversEveryLine() {
    int next = 1;
    for (const LineRule& rule : LINE_TABLE) {
        if (rule.first != next || rule.last < rule.first) return false;
        next = rule.last + 1;
    }
    return next == LAST_LINE_READ + 1;
}
static_assert(tableCoversEveryLine(), "the line table must cover lines 1 to 120 in order");

constexpr std::size_t capacityOf(const LineRule& rule) {
    if (rule.capacity != 0) return rule.capacity;
    switch (rule.reader) {
    case Reader::Text: return TEXT_CAPACITY;
    case Reader::Flag: return FLAG_CAPACITY;
    case Reader::Number: return NUMBER_CAPACITY;
    case Reader::Skip: return SKIP_CAPACITY;
    }
    return SKIP_CAPACITY;
}

// The next line, cut to capacity - 1 characters; empty past the end of the file.
WorkString readConfigLine(platform::TextRec& f, std::size_t capacity) {
    WorkString line;
    readLine(f, line);
    line.truncate(capacity - 1);
    return line;
}

// One line that counts: comment lines before it are passed over.
WorkString skipLine(platform::TextRec& f, std::size_t capacity) {
    WorkString line;
    do line = readConfigLine(f, capacity);
    while (!line.empty() && line.first() == COMMENT_MARK);
    return line;
}

void skipConfigLines(platform::TextRec& f, int count) {
    for (int i = 0; i < count; ++i) skipLine(f, SKIP_CAPACITY);
}

}  // namespace

void readPcbDat() {
    platform::TextRec f;
    std::array<std::uint8_t, PCBDAT_BUFFER_SIZE> buffer{};
    assignFile(f, makePath(g.session.systemDirectory, "PCBOARD.DAT"));
    platform::setTextBuffer(f, buffer.data(), PCBDAT_BUFFER_SIZE);
    if (platform::tryReset(f) != 0) cannotOpen();

    ReadContext ctx;
    for (const LineRule& rule : LINE_TABLE) {
        if (rule.reader == Reader::Skip && rule.store == nullptr) {
            skipConfigLines(f, rule.last - rule.first + 1);
            continue;
        }
        for (int line = rule.first; line <= rule.last; ++line) {
            const WorkString value = rule.reader == Reader::Skip ? skipLine(f, capacityOf(rule))
                                                                 : readConfigLine(f, capacityOf(rule));
            if (rule.store) rule.store(ctx, value, line - rule.first);
        }
    }
    platform::close(f);

    if (dat().networkNode) appendHeapString(dat().callerLogPath, dat().nodeId.view());
    g.host.sevenBitLink = getByte(g.host.pcbSys, pcbsys::graphicsCode) == SEVEN_BIT_CODE;
}

void buildSessionFileNames() {
    g.host.scratchName = intToStr(getByte(g.host.user, users::scratchNumber)) + ".ARC";
    WorkString capture("DEBUG");
    if (dat().networkNode) capture += dat().nodeId.view();
    capture += ".OUT";
    g.host.captureFileName = capture;
}
