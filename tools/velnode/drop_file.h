// The caller as another BBS's drop file describes him: one record whatever the
// format, from which the node's PCBoard files are made. A file is recognised by its
// name and then checked by its content; a reader either fills the whole record or
// says, in a few words, what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/session_state.h"

enum class DropFormat { DOOR32_SYS, DOOR_SYS, DORINFO_DEF, PCBOARD_SYS };

// How the caller's line reaches the door.
enum class CallerLine {
    LOCAL,     // at the BBS's own keyboard: the door runs with LOCAL
    HANDLE,    // an inherited descriptor, named in the drop file
    STDIO,     // the BBS runs the door on the caller's pty (or socket) as stdin/stdout
    AT_BOARD,  // a BBS's PCBOARD.SYS says "Local": the door sees PCBoard's local caller
};

struct DropFile {
    DropFormat format = DropFormat::DOOR32_SYS;
    CallerLine line = CallerLine::STDIO;
    int handle = -1;      // HANDLE only
    int handleLine = 0;   // the drop file's line that names it, for messages
    bool socketHandle = false;  // HANDLE said to be a socket (DOOR32.SYS comm type 2, telnet)
    std::string connectSpeed;  // as PCBOARD.SYS shows it: "Local", "2400", "TCP"
    std::string bbsName;       // empty where the format has none
    std::string sysopName;
    std::optional<std::uint16_t> userNumber;  // none: the record is found by name
    std::string realName;
    std::string alias;  // empty where the format has none
    std::optional<std::uint8_t> securityLevel;
    std::int16_t minutesLeft = 0;
    char graphicsCode = 'N';  // PCBOARD.SYS's: 'Y' ANSI, '7' a seven-bit link, 'N' none
    std::optional<std::uint8_t> pageLength;
    std::string city;
    std::string voicePhone;
    std::string dataPhone;
    std::string node;  // the node number as written, empty where the format has none
    // A BBS's own PCBOARD.SYS: its first 128 bytes.
    std::optional<PcbSysRecord> pcbSys;
};

// Larger than any drop file: what is longer is not one.
constexpr std::size_t MAX_DROP_FILE_BYTES = 16384;

// The format that a drop file's final name component says, in any case:
// DOOR32.SYS, DOOR.SYS, DORINFOn.DEF (n the node, one or more digits), PCBOARD.SYS.
std::optional<DropFormat> dropFormatOf(std::string_view path);
const char* formatName(DropFormat format);

// Reads a drop file's bytes (at most MAX_DROP_FILE_BYTES); false with the reason.
bool readDropFile(DropFormat format, std::string_view bytes, DropFile& out, std::string& why);

// The readers, one a format.
bool readDoor32Sys(std::string_view bytes, DropFile& out, std::string& why);
bool readDoorSys(std::string_view bytes, DropFile& out, std::string& why);
bool readDorinfoDef(std::string_view bytes, DropFile& out, std::string& why);
bool readBbsPcbSys(std::string_view bytes, DropFile& out, std::string& why);
