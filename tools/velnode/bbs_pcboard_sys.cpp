// A PCBOARD.SYS written by another BBS: 128 bytes as PCBoard 14 writes it, or 144
// with the later extension after them. The first 128 are the layout the door knows
// and are taken as they are; what follows them is kept, never read.
#include <algorithm>

#include "state/pcbsys_fields.h"
#include "util/byte_fields.h"
#include "velnode/drop_file.h"

namespace {

constexpr std::size_t EXTENDED_SIZE = 144;
constexpr TextField SWITCH_FLAGS[] = {pcbsys::displayFlag, pcbsys::printerFlag, pcbsys::pageBellFlag,
                                      pcbsys::callerAlarmFlag};
constexpr std::string_view FLAG_ON = "-1";
constexpr std::string_view FLAG_OFF = " 0";
constexpr std::string_view NO_CALLER_BLANK = "  ";
constexpr std::string_view NO_CALLER_MINUS_ONE = "-1";
constexpr char LOCAL_MARK = 'L';

std::string trimmedField(const PcbSysRecord& rec, TextField f) {
    std::string_view text = getText(rec, f);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

bool readBbsPcbSys(std::string_view bytes, DropFile& out, std::string& why) {
    if (bytes.empty()) {
        why = "is empty";
        return false;
    }
    if (bytes.size() != PCBSYS_SIZE && bytes.size() != EXTENDED_SIZE) {
        why = "is " + std::to_string(bytes.size()) + " bytes; a PCBOARD.SYS has 128 or 144";
        return false;
    }
    PcbSysRecord rec{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), PCBSYS_SIZE, rec.begin());
    for (TextField f : SWITCH_FLAGS) {
        const std::string_view flag = getText(rec, f);
        if (flag != FLAG_ON && flag != FLAG_OFF) {
            why = "bytes " + std::to_string(f.offset) + "-" + std::to_string(f.offset + 1) +
                  " are not a switch (\"-1\" or \" 0\"): not a PCBOARD.SYS";
            return false;
        }
    }
    const std::string_view recordText = getText(rec, pcbsys::userRecordText);
    if (recordText == NO_CALLER_BLANK || recordText == NO_CALLER_MINUS_ONE) {
        why = "no caller is logged in (no user record number)";
        return false;
    }
    const std::uint16_t user = getWord(rec, pcbsys::userRecordNumber);
    if (user == 0) {
        why = "user record number 0 is out of range (1 to 65535)";
        return false;
    }
    out.realName = trimmedField(rec, pcbsys::fullName);
    if (out.realName.empty()) {
        why = "no caller name (bytes 84-108)";
        return false;
    }
    const bool local = getText(rec, pcbsys::connectSpeed).front() == LOCAL_MARK;
    out.line = local ? CallerLine::AT_BOARD : CallerLine::STDIO;
    out.connectSpeed = trimmedField(rec, pcbsys::connectSpeed);
    out.userNumber = user;
    out.graphicsCode = static_cast<char>(getByte(rec, pcbsys::graphicsCode));
    out.minutesLeft = getSignedWord(rec, pcbsys::timeAllowed);
    out.pcbSys = rec;
    return true;
}
