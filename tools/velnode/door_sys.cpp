// DOOR.SYS: the old form of 31 lines and the newer one of 52, which adds the
// sysop's name and the caller's alias among others.
#include <climits>

#include "velnode/drop_file.h"
#include "velnode/drop_lines.h"

namespace {

enum Line {
    COM_PORT = 1,
    BAUD = 2,
    NODE = 4,
    FULL_NAME = 10,
    CITY = 11,
    VOICE_PHONE = 12,
    DATA_PHONE = 13,
    SECURITY_LEVEL = 15,
    MINUTES_LEFT = 19,
    GRAPHICS = 20,
    PAGE_LENGTH = 21,
    RECORD_NUMBER = 26,
    OLD_FORM_LINES = 31,
    SYSOP_NAME = 35,
    ALIAS = 36,
};


struct GraphicsMode {
    std::string_view text;
    char code;
};
// RIP terminals speak ANSI as well.
constexpr GraphicsMode GRAPHICS_MODES[] = {{"GR", 'Y'}, {"NG", 'N'}, {"7E", '7'}, {"RIP", 'Y'}};

}  // namespace

bool readDoorSys(std::string_view bytes, DropFile& out, std::string& why) {
    DropLines lines;
    if (!lines.split(bytes, OLD_FORM_LINES, "DOOR.SYS", why)) return false;
    long port = 0, baud = 0, security = 0, minutes = 0, pageLength = 0, record = 0;
    if (!lines.comPort(COM_PORT, port, why) || !lines.number(BAUD, "baud rate", 0, LONG_MAX, baud, why) ||
        !lines.clampedNumber(SECURITY_LEVEL, "security level", 0, UINT8_MAX, security, why) ||
        !lines.clampedNumber(MINUTES_LEFT, "minutes left", 0, INT16_MAX, minutes, why) ||
        !lines.clampedNumber(PAGE_LENGTH, "page length", 0, UINT8_MAX, pageLength, why) ||
        !lines.number(RECORD_NUMBER, "user record number", 1, UINT16_MAX, record, why))
        return false;

    const std::string_view graphics = lines.text(GRAPHICS);
    const GraphicsMode* mode = nullptr;
    for (const GraphicsMode& m : GRAPHICS_MODES)
        if (m.text == graphics) mode = &m;
    if (mode == nullptr) {
        why = DropLines::about(GRAPHICS, "graphics mode \"" + std::string(graphics) + "\" is not GR, NG, 7E or RIP");
        return false;
    }
    out.realName = lines.text(FULL_NAME);
    if (out.realName.empty()) {
        why = DropLines::about(FULL_NAME, "no caller name");
        return false;
    }

    setComPortLine(out, port, baud);
    out.node = lines.text(NODE);
    out.city = lines.text(CITY);
    out.voicePhone = lines.text(VOICE_PHONE);
    out.dataPhone = lines.text(DATA_PHONE);
    out.securityLevel = static_cast<std::uint8_t>(security);
    out.minutesLeft = static_cast<std::int16_t>(minutes);
    out.graphicsCode = mode->code;
    out.pageLength = static_cast<std::uint8_t>(pageLength);
    out.userNumber = static_cast<std::uint16_t>(record);
    out.sysopName = lines.text(SYSOP_NAME);  // empty in the old form
    out.alias = lines.text(ALIAS);
    return true;
}
