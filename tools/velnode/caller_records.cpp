#include "velnode/caller_records.h"

#include <algorithm>
#include <iterator>

#include "pcbrec/record_text.h"
#include "state/pcbsys_fields.h"
#include "state/users_fields.h"
#include "util/byte_fields.h"
#include "util/datetime.h"

namespace {

constexpr std::string_view FLAG_ON = "-1";
constexpr std::string_view FLAG_OFF = " 0";
constexpr std::uint8_t NO_SYSOP_REQUEST = ' ';
constexpr std::uint8_t PADDING_OFF = 'N';
constexpr int MINUTES_PER_HOUR = 60;

std::string logonTimeOf(int minuteOfDay) {
    return std::string(twoDigits(minuteOfDay / MINUTES_PER_HOUR).view()) + ":" +
           std::string(twoDigits(minuteOfDay % MINUTES_PER_HOUR).view());
}

void setNames(PcbSysRecord& rec, std::string_view name) {
    setText(rec, pcbsys::fullName, name);
    setText(rec, pcbsys::firstName, firstWord(name));
}

std::string_view withoutPadding(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string callerName(const DropFile& drop, NameChoice choice) {
    const std::string& wanted = choice == NameChoice::ALIAS ? drop.alias : drop.realName;
    const std::string& other = choice == NameChoice::ALIAS ? drop.realName : drop.alias;
    return upperCased(wanted.empty() ? other : wanted);
}

std::string firstWord(std::string_view name) {
    const std::size_t start = std::min(name.find_first_not_of(' '), name.size());
    name.remove_prefix(start);
    return std::string(name.substr(0, name.find(' ')));
}

PcbSysRecord nodePcbSys(const DropFile& drop, std::string_view name, std::uint16_t recordNumber, int logonMinute) {
    PcbSysRecord rec;
    if (drop.pcbSys) {
        rec = *drop.pcbSys;
        setNames(rec, name);
        return rec;
    }
    rec.fill(' ');
    setText(rec, pcbsys::displayFlag, FLAG_ON);
    setText(rec, pcbsys::printerFlag, FLAG_OFF);
    setText(rec, pcbsys::pageBellFlag, FLAG_OFF);
    setText(rec, pcbsys::callerAlarmFlag, FLAG_OFF);
    setByte(rec, pcbsys::sysopFlag, NO_SYSOP_REQUEST);
    setByte(rec, pcbsys::graphicsCode, static_cast<std::uint8_t>(drop.graphicsCode));
    setText(rec, pcbsys::portSpeed, drop.connectSpeed);
    setText(rec, pcbsys::connectSpeed, drop.connectSpeed);
    setWord(rec, pcbsys::userRecordNumber, recordNumber);
    setWord(rec, pcbsys::logonMinute, static_cast<std::uint16_t>(logonMinute));
    setWord(rec, pcbsys::timeAdjust, 0);
    setText(rec, pcbsys::logonTime, logonTimeOf(logonMinute));
    setWord(rec, pcbsys::timeAllowed, static_cast<std::uint16_t>(drop.minutesLeft));
    setByte(rec, pcbsys::conference, 0);
    setWord(rec, pcbsys::creditMinutes, 0);
    setNames(rec, name);
    return rec;
}

bool startsAppendedRecord(std::span<const std::uint8_t> bytes) {
    UserRecord blank;
    blankRecord(RecordKind::USERS, blank);
    // The fields makeUserRecord fills from the drop file: any text but NUL there.
    constexpr TextField CALLER_TEXTS[] = {users::name, users::city, users::dataPhone, users::voicePhone};
    constexpr ByteField CALLER_BYTES[] = {users::securityLevel, users::pageLength, users::lineEndPadding};
    auto inText = [&](std::size_t i) {
        return std::any_of(std::begin(CALLER_TEXTS), std::end(CALLER_TEXTS),
                           [i](TextField f) { return i >= f.offset && i < f.offset + f.width; });
    };
    auto isCallerByte = [&](std::size_t i) {
        return std::any_of(std::begin(CALLER_BYTES), std::end(CALLER_BYTES),
                           [i](ByteField f) { return i == f.offset; });
    };
    if (bytes.size() > blank.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (inText(i)) {
            if (bytes[i] == 0) return false;
        } else if (!isCallerByte(i) && bytes[i] != blank[i]) {
            return false;
        }
    }
    return true;
}

bool isMadeRecord(std::span<const std::uint8_t> record) {
    const std::string_view name = getText(record, users::name);
    return std::any_of(name.begin(), name.end(), [](char c) { return c != ' ' && c != '\0'; });
}

// Both as the field holds them: a name cut at the field's end may end in a blank,
// which the stored padding cannot be told from.
bool holdsName(std::span<const std::uint8_t> record, std::string_view name) {
    return withoutPadding(getText(record, users::name)) == withoutPadding(name.substr(0, users::name.width));
}

void makeUserRecord(std::span<std::uint8_t> record, const DropFile& drop, std::string_view name) {
    blankRecord(RecordKind::USERS, record);
    setText(record, users::city, drop.city);
    setText(record, users::voicePhone, drop.voicePhone);
    setText(record, users::dataPhone, drop.dataPhone);
    setByte(record, users::pageLength, drop.pageLength.value_or(DEFAULT_PAGE_LENGTH));
    setByte(record, users::lineEndPadding, PADDING_OFF);
    refreshUserRecord(record, drop, name);
}

void refreshUserRecord(std::span<std::uint8_t> record, const DropFile& drop, std::string_view name) {
    setText(record, users::name, name);
    if (drop.securityLevel) setByte(record, users::securityLevel, *drop.securityLevel);
}
