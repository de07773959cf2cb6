// DOOR32.SYS: eleven lines, the caller's line given as a type and an inherited
// handle.
#include <climits>

#include "velnode/drop_file.h"
#include "velnode/drop_lines.h"

namespace {

enum Line {
    COMM_TYPE = 1,
    COMM_HANDLE,
    BAUD,
    BBS_NAME,
    USER_NUMBER,
    REAL_NAME,
    HANDLE_NAME,
    SECURITY_LEVEL,
    MINUTES_LEFT,
    EMULATION,
    NODE,
    LINE_COUNT = NODE,
};

enum CommType : long { COMM_LOCAL = 0, COMM_SERIAL = 1, COMM_TELNET = 2 };
constexpr long EMULATION_ASCII = 0;
constexpr long EMULATION_LAST = 4;  // ANSI, Avatar, RIP and MaxGraphics all speak ANSI

}  // namespace

bool readDoor32Sys(std::string_view bytes, DropFile& out, std::string& why) {
    DropLines lines;
    if (!lines.split(bytes, LINE_COUNT, "DOOR32.SYS", why)) return false;
    long type = 0, handle = 0, baud = 0, user = 0, security = 0, minutes = 0, emulation = 0;
    if (!lines.number(COMM_TYPE, "comm type", COMM_LOCAL, COMM_TELNET, type, why) ||
        !lines.number(COMM_HANDLE, "comm handle", 0, INT_MAX, handle, why) ||
        !lines.number(BAUD, "baud rate", 0, LONG_MAX, baud, why) ||
        !lines.number(USER_NUMBER, "user number", 1, UINT16_MAX, user, why) ||
        !lines.clampedNumber(SECURITY_LEVEL, "security level", 0, UINT8_MAX, security, why) ||
        !lines.clampedNumber(MINUTES_LEFT, "minutes left", 0, INT16_MAX, minutes, why) ||
        !lines.number(EMULATION, "emulation", EMULATION_ASCII, EMULATION_LAST, emulation, why))
        return false;

    if (type == COMM_LOCAL) {
        out.line = CallerLine::LOCAL;
        out.connectSpeed = "Local";
    } else {
        out.line = CallerLine::HANDLE;
        out.handle = static_cast<int>(handle);
        out.handleLine = COMM_HANDLE;
        out.socketHandle = type == COMM_TELNET;
        out.connectSpeed = connectSpeedOf(baud);
    }
    out.bbsName = lines.text(BBS_NAME);
    out.userNumber = static_cast<std::uint16_t>(user);
    out.realName = lines.text(REAL_NAME);
    out.alias = lines.text(HANDLE_NAME);
    if (out.realName.empty() && out.alias.empty()) {
        why = DropLines::about(REAL_NAME, "no caller name, nor a handle");
        return false;
    }
    out.securityLevel = static_cast<std::uint8_t>(security);
    out.minutesLeft = static_cast<std::int16_t>(minutes);
    out.graphicsCode = emulation == EMULATION_ASCII ? 'N' : 'Y';
    out.node = lines.text(NODE);
    return true;
}
