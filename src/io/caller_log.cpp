#include "io/caller_log.h"

#include <array>
#include <string>

#include "files/dos_file.h"
#include "files/field_text.h"
#include "io/output.h"
#include "local/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/control_codes.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "util/environment.h"
#include "util/path_text.h"

namespace {

constexpr std::size_t LOG_TEXT_CAPACITY = 128;
constexpr std::size_t CALLER_LOG_RECORD = 64;
constexpr std::size_t RECORD_TEXT_WIDTH = 62;
using platform::ascii::CR;
using platform::ascii::LF;
constexpr std::string_view MESSAGE_INDENT = "      ";
constexpr std::string_view PRINTER_INDENT = "    ";
constexpr std::size_t ECHO_FROM = MESSAGE_INDENT.size();
constexpr std::size_t ECHO_WIDTH = 64;
constexpr std::size_t SHORTEST_LOG_PATH = 3;  // anything shorter: no caller log
constexpr std::string_view DISK_FULL_ON = "disk full on ";  // a short count, as DOS reports one

using LogText = PString<LOG_TEXT_CAPACITY>;

std::int16_t openCallerLog(std::string_view name) {
    if (!fileExists(name)) return dosCreate(name);
    const std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ_WRITE);
    if (handle != -1) seekAppend(handle);
    return handle;
}

// A record that did not reach the log, said where the sysop and the BBS's log see
// it: the text, then why and where ("DOS error [...] on NAME", or a full disk).
void reportLost(const LogText& line, std::string_view reason) {
    reportToSysop("Trying to log \"" + line.str() + "\": " + std::string(reason));
}

// Whole records or none: half a record would shift every later one off the 64-byte
// grid that PCBoard reads the log by, so a short write is cut back where it began.
void writeRecord(std::int16_t handle, const LogText& line) {
    std::array<std::uint8_t, CALLER_LOG_RECORD> record;
    padToField(record.data(), line, RECORD_TEXT_WIDTH);
    record[RECORD_TEXT_WIDTH] = CR;
    record[RECORD_TEXT_WIDTH + 1] = LF;
    const std::int32_t start = dosSeek(handle, 0, platform::DOS_SEEK_CUR);
    const std::int32_t written = dosWrite(handle, record);
    if (written == static_cast<std::int32_t>(CALLER_LOG_RECORD)) return;
    const std::uint16_t error = platform::dosExtendedError();
    if (written > 0 && start >= 0 && dosSeek(handle, start, platform::DOS_SEEK_SET) == start) dosTruncate(handle);
    reportLost(line, written < 0 ? dosErrorLine(error)
                                 : std::string(DISK_FULL_ON) + platform::hostFileNameOf(g.host.lastFileName));
}

}  // namespace

void logMessage(std::string_view text, bool echo) {
    logLine(MESSAGE_INDENT + LogText(text), echo);
}

void logLine(std::string_view text, bool echo) {
    const LogText line(text);
    if (echo) displayLine(colorWhite() + line.substr(ECHO_FROM, ECHO_WIDTH));
    if (flagOn(g.host.pcbSys, pcbsys::printerFlag)) printLine(LogText(PRINTER_INDENT + line + "\r\n"));

    setLastFileName(g.host.pcbDat.callerLogPath.view());
    const PathText name = g.host.lastFileName;
    if (name.length() < SHORTEST_LOG_PATH) return;

    const std::int16_t handle = openCallerLog(name);
    if (handle == -1) {
        reportLost(line, dosErrorLine(platform::dosExtendedError()));
        return;
    }
    writeRecord(handle, line);
    dosClose(handle);
}

void printLine(std::string_view text) {
    const LogText line(text);
    const WorkString device = WorkString("LPT") + g.host.pcbDat.printerPort.view();
    const std::int16_t handle = dosOpen(device, platform::DOS_ACCESS_WRITE);
    if (handle == -1) return;
    dosWrite(handle, platform::bytesOf(line.view()));
    dosClose(handle);
}
