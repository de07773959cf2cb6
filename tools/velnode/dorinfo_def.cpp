// DORINFOn.DEF: thirteen lines (the last often missing), names in two halves and no
// user number, so the caller's record is found by his name.
#include <climits>

#include "velnode/drop_file.h"
#include "velnode/drop_lines.h"

namespace {

enum Line {
    BBS_NAME = 1,
    SYSOP_FIRST,
    SYSOP_LAST,
    COM_PORT,
    BAUD,  // "2400 BAUD,N,8,1": the number first
    RESERVED,
    CALLER_FIRST,
    CALLER_LAST,
    CITY,
    GRAPHICS,
    SECURITY_LEVEL,
    MINUTES_LEFT,
    LINE_COUNT = MINUTES_LEFT,
};

constexpr long GRAPHICS_ASCII = 0;
constexpr long GRAPHICS_LAST = 3;  // ANSI, AVATAR, ANSI with AVATAR: all speak ANSI

}  // namespace

bool readDorinfoDef(std::string_view bytes, DropFile& out, std::string& why) {
    DropLines lines;
    if (!lines.split(bytes, LINE_COUNT, "DORINFOn.DEF", why)) return false;
    long port = 0, baud = 0, graphics = 0, security = 0, minutes = 0;
    if (!lines.comPort(COM_PORT, port, why) || !lines.leadingNumber(BAUD, "baud rate", baud, why) ||
        !lines.number(GRAPHICS, "graphics", GRAPHICS_ASCII, GRAPHICS_LAST, graphics, why) ||
        !lines.clampedNumber(SECURITY_LEVEL, "security level", 0, UINT8_MAX, security, why) ||
        !lines.clampedNumber(MINUTES_LEFT, "minutes left", 0, INT16_MAX, minutes, why))
        return false;
    out.realName = joinedName(lines.text(CALLER_FIRST), lines.text(CALLER_LAST));
    if (out.realName.empty()) {
        why = DropLines::about(CALLER_FIRST, "no caller name");
        return false;
    }

    setComPortLine(out, port, baud);
    out.bbsName = lines.text(BBS_NAME);
    out.sysopName = joinedName(lines.text(SYSOP_FIRST), lines.text(SYSOP_LAST));
    out.city = lines.text(CITY);
    out.graphicsCode = graphics == GRAPHICS_ASCII ? 'N' : 'Y';
    out.securityLevel = static_cast<std::uint8_t>(security);
    out.minutesLeft = static_cast<std::int16_t>(minutes);
    return true;
}
