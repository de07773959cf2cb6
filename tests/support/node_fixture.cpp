#include "node_fixture.h"

#include <vector>

#include "state/pcbsys_fields.h"
#include "state/users_fields.h"
#include "util/byte_fields.h"

std::string pcbDatText(const std::map<int, std::string>& overrides) {
    std::vector<std::string> lines(120, " 0");
    lines[0] = "*** PCBoard Version 14.0 data file ***";
    lines[1] = "DANA MARSH";
    lines[28] = "PCB\\USERS";
    lines[29] = "PCB\\CALLER";
    lines[46] = "PCB\\GOODBYE";
    lines[51] = "COM1";
    lines[55] = "ATH1M0";
    lines[88] = "0";
    lines[90] = "1";
    lines[107] = "5";
    lines[109] = "37";
    lines[110] = "0";
    lines[112] = "00:00";
    lines[113] = "0";
    lines[118] = "1";
    for (const auto& [n, text] : overrides) lines.at(static_cast<std::size_t>(n - 1)) = text;
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::string userRecordBytes(const std::string& name, std::uint8_t pageLength) {
    std::array<std::uint8_t, 400> rec{};
    for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<std::uint8_t>(i * 7 + 3);  // untouched bytes
    setText(rec, TextField{0, 25}, name);
    setText(rec, users::city, "PORT ELLEN, ME");
    setText(rec, users::password, "SECRET");
    setText(rec, users::dataPhone, "555-0100");
    setText(rec, users::voicePhone, "555-0101");
    setText(rec, users::lastDateOn, "261221");
    setText(rec, users::lastTimeOn, "09:30");
    setByte(rec, users::securityLevel, 20);
    setWord(rec, users::timesOn, 12);
    setByte(rec, users::pageLength, pageLength);
    setWord(rec, users::minutesToday, 5);
    setByte(rec, users::lineEndPadding, 'N');
    setByte(rec, users::scratchNumber, 7);
    return std::string(rec.begin(), rec.end());
}

std::string pcbSysBytes(std::uint16_t userRecord, char graphics, const std::string& speed) {
    std::array<std::uint8_t, 128> rec;
    rec.fill(' ');
    setText(rec, pcbsys::displayFlag, "-1");
    setText(rec, pcbsys::printerFlag, " 0");
    setText(rec, pcbsys::pageBellFlag, " 0");
    setText(rec, pcbsys::callerAlarmFlag, "-1");
    setByte(rec, pcbsys::graphicsCode, static_cast<std::uint8_t>(graphics));
    setText(rec, pcbsys::portSpeed, "2400 ");
    setText(rec, pcbsys::connectSpeed, speed);
    setWord(rec, pcbsys::userRecordNumber, userRecord);
    setText(rec, pcbsys::firstName, "JOHN");
    setWord(rec, pcbsys::logonMinute, 600);
    setWord(rec, pcbsys::timeAdjust, 0);
    setWord(rec, pcbsys::creditMinutes, 0);
    setText(rec, pcbsys::logonTime, "10:00");
    setWord(rec, pcbsys::timeAllowed, 60);
    setText(rec, pcbsys::fullName, "JOHN CALLER");
    return std::string(rec.begin(), rec.end());
}

std::string dosLines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}
