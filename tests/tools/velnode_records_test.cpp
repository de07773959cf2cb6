// The caller's records and the PCBOARD.DAT template velnode makes: bytes checked
// through the field accessors, lines checked one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcbrec/record_text.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/byte_fields.h"
#include "velnode/caller_records.h"
#include "velnode/pcbdat_template.h"

namespace {

constexpr int NOON_MINUTE = 12 * 60;

// A telnet caller of a DOOR32.SYS.
DropFile telnetCaller() {
    DropFile d;
    d.format = DropFormat::DOOR32_SYS;
    d.line = CallerLine::HANDLE;
    d.handle = 7;
    d.connectSpeed = "115K";
    d.bbsName = "Skyline Relay BBS";
    d.userNumber = 42;
    d.realName = "Pat Lindqvist";
    d.alias = "NightOwl";
    d.securityLevel = 30;
    d.minutesLeft = 87;
    d.graphicsCode = 'Y';
    return d;
}

std::string text(const PcbSysRecord& rec, TextField f) { return std::string(getText(rec, f)); }
std::string text(const UserRecord& rec, TextField f) { return std::string(getText(rec, f)); }

// The byte ranges a record has that no named field covers.
std::vector<std::uint8_t> bytesOutside(const PcbSysRecord& rec, std::initializer_list<std::pair<std::size_t, std::size_t>> fields) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rec.size(); ++i) {
        bool inField = false;
        for (auto [offset, width] : fields) inField = inField || (i >= offset && i < offset + width);
        if (!inField) out.push_back(rec[i]);
    }
    return out;
}

TEST(VelnodeRecords, PcbSysDescribesTheCallerFromTheDropFile) {
    const PcbSysRecord rec = nodePcbSys(telnetCaller(), "NIGHTOWL", 42, NOON_MINUTE + 5);
    EXPECT_EQ(text(rec, pcbsys::displayFlag), "-1");
    EXPECT_EQ(text(rec, pcbsys::printerFlag), " 0");
    EXPECT_EQ(text(rec, pcbsys::pageBellFlag), " 0");
    EXPECT_EQ(text(rec, pcbsys::callerAlarmFlag), " 0");
    EXPECT_EQ(getByte(rec, pcbsys::sysopFlag), ' ');
    EXPECT_EQ(getByte(rec, pcbsys::graphicsCode), 'Y');
    EXPECT_EQ(text(rec, pcbsys::connectSpeed), "115K ");
    EXPECT_EQ(getWord(rec, pcbsys::userRecordNumber), 42);
    EXPECT_EQ(text(rec, pcbsys::firstName), "NIGHTOWL       ");
    EXPECT_EQ(getSignedWord(rec, pcbsys::logonMinute), NOON_MINUTE + 5);
    EXPECT_EQ(getSignedWord(rec, pcbsys::timeAdjust), 0);
    EXPECT_EQ(text(rec, pcbsys::logonTime), "12:05");
    EXPECT_EQ(getSignedWord(rec, pcbsys::timeAllowed), 87);
    EXPECT_EQ(getByte(rec, pcbsys::conference), 0);
    EXPECT_EQ(getSignedWord(rec, pcbsys::creditMinutes), 0);
    EXPECT_EQ(text(rec, pcbsys::fullName), "NIGHTOWL" + std::string(17, ' '));
    // No password and nothing else: the bytes between the fields are blank.
    const auto rest = bytesOutside(rec, {{0, 9}, {11, 1}, {13, 12}, {25, 15}, {52, 13}, {65, 1}, {78, 2}, {84, 25}});
    EXPECT_EQ(rest, std::vector<std::uint8_t>(rest.size(), ' '));
}

TEST(VelnodeRecords, PcbSysLogonTimesAcrossTheDay) {
    const struct {
        int minute;
        const char* time;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {1439, "23:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(nodePcbSys(telnetCaller(), "PAT", 1, c.minute), pcbsys::logonTime), c.time) << c.minute;
}

TEST(VelnodeRecords, ABbsPcbSysKeepsEveryByteButTheNames) {
    PcbSysRecord bbs;
    for (std::size_t i = 0; i < bbs.size(); ++i) bbs[i] = static_cast<std::uint8_t>(0x30 + i % 64);
    DropFile drop;
    drop.format = DropFormat::PCBOARD_SYS;
    drop.realName = "Robin Fields";
    drop.pcbSys = bbs;
    const PcbSysRecord rec = nodePcbSys(drop, callerName(drop, NameChoice::ALIAS), 2, NOON_MINUTE);
    EXPECT_EQ(text(rec, pcbsys::fullName), "ROBIN FIELDS" + std::string(13, ' '));
    EXPECT_EQ(text(rec, pcbsys::firstName), "ROBIN" + std::string(10, ' '));
    EXPECT_EQ(bytesOutside(rec, {{25, 15}, {84, 25}}), bytesOutside(bbs, {{25, 15}, {84, 25}}));
}

TEST(VelnodeRecords, TheNameIsTheAliasOrTheRealNameInUpperCase) {
    struct Case {
        const char* real;
        const char* alias;
        NameChoice choice;
        const char* name;
        const char* first;
    };
    const Case cases[] = {
        {"Pat Lindqvist", "NightOwl", NameChoice::ALIAS, "NIGHTOWL", "NIGHTOWL"},
        {"Pat Lindqvist", "NightOwl", NameChoice::REAL, "PAT LINDQVIST", "PAT"},
        {"Pat Lindqvist", "", NameChoice::ALIAS, "PAT LINDQVIST", "PAT"},  // a format without aliases
        {"", "NightOwl", NameChoice::REAL, "NIGHTOWL", "NIGHTOWL"},
        {"  mary-jo o'neil  3rd", "", NameChoice::ALIAS, "  MARY-JO O'NEIL  3RD", "MARY-JO"},
        {"\x82mile \x94rsted", "", NameChoice::ALIAS, "\x82MILE \x94RSTED", "\x82MILE"},  // CP437 letters stay
    };
    for (const Case& c : cases) {
        DropFile drop;
        drop.realName = c.real;
        drop.alias = c.alias;
        const std::string name = callerName(drop, c.choice);
        EXPECT_EQ(name, c.name) << c.real << " / " << c.alias;
        EXPECT_EQ(firstWord(name), c.first) << name;
    }
}

TEST(VelnodeRecords, AFirstCallMakesARecordBlankButForWhatTheDropFileHas) {
    DropFile drop = telnetCaller();
    drop.city = "North Harbor, ME";
    drop.voicePhone = "555-0131";
    drop.dataPhone = "555-0132";
    drop.pageLength = 24;
    UserRecord rec;
    rec.fill(0xEE);
    makeUserRecord(rec, drop, "NIGHTOWL");

    UserRecord expected;
    blankRecord(RecordKind::USERS, expected);
    setText(expected, users::name, "NIGHTOWL");
    setText(expected, users::city, "North Harbor, ME");
    setText(expected, users::voicePhone, "555-0131");
    setText(expected, users::dataPhone, "555-0132");
    setByte(expected, users::securityLevel, 30);
    setByte(expected, users::pageLength, 24);
    setByte(expected, users::lineEndPadding, 'N');
    EXPECT_EQ(rec, expected);
    EXPECT_EQ(text(rec, users::password), std::string(12, ' '));
    EXPECT_TRUE(isMadeRecord(rec));
    EXPECT_TRUE(holdsName(rec, "NIGHTOWL"));
    EXPECT_FALSE(holdsName(rec, "NIGHT"));

    // Without a page length in the drop file, a terminal's page less the prompt.
    drop.pageLength.reset();
    makeUserRecord(rec, drop, "NIGHTOWL");
    EXPECT_EQ(getByte(rec, users::pageLength), DEFAULT_PAGE_LENGTH);
}

TEST(VelnodeRecords, ALaterCallSetsOnlyTheNameAndSecurityLevelAgain) {
    UserRecord rec;
    makeUserRecord(rec, telnetCaller(), "NIGHTOWL");
    setWord(rec, users::minutesToday, 14);  // the door's write-back of the first call
    setText(rec, users::lastDateOn, "950314");
    setByte(rec, users::pageLength, 40);
    UserRecord before = rec;

    DropFile later = telnetCaller();
    later.securityLevel = 50;
    later.pageLength = 24;
    later.city = "Elsewhere";
    refreshUserRecord(rec, later, "NIGHT OWL");
    setText(before, users::name, "NIGHT OWL");
    setByte(before, users::securityLevel, 50);
    EXPECT_EQ(rec, before);

    later.securityLevel.reset();  // a drop file without one leaves it
    refreshUserRecord(rec, later, "NIGHT OWL");
    EXPECT_EQ(rec, before);
}

TEST(VelnodeRecords, ARecordWithABlankNameIsNotMadeYet) {
    UserRecord rec;
    blankRecord(RecordKind::USERS, rec);
    EXPECT_FALSE(isMadeRecord(rec));
    setText(rec, users::name, "");
    EXPECT_FALSE(isMadeRecord(rec));
    setText(rec, users::name, "A");
    EXPECT_TRUE(isMadeRecord(rec));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines{""};  // lines[n] is line n
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(VelnodeTemplate, TheLinesTheDoorReadsNameTheNodeAndItsBoard) {
    const TemplateValues values{"Skyline Relay BBS", "Morgan Vale", "C:\\bbs\\node3", "C:\\bbs\\USERS",
                                "C:\\bbs\\node3\\CALLER", "3"};
    const auto lines = linesOf(pcbDatFromTemplate(values));
    ASSERT_EQ(lines.size(), PCBDAT_TEMPLATE_LINES + 1u);
    const struct {
        int line;
        const char* text;
    } expected[] = {
        {1, "*** PCBoard Version 14.0 data file ***"},
        {2, "Morgan Vale"},
        {5, "-1"},
        {14, "C:\\bbs\\node3\\HELP\\"},
        {29, "C:\\bbs\\USERS"},
        {30, "C:\\bbs\\node3\\CALLER"},
        {47, "C:\\bbs\\node3\\GOODBYE"},
        {52, "COM1"},
        {61, " 0"},
        {89, "3"},
        {90, " 0"},
        {91, "3"},
        {94, "Skyline Relay BBS"},
        {99, "Thanks for calling Skyline Relay BBS!"},
        {106, "Morgan Vale, sysop"},
        {110, "37"},
        {111, "0"},
        {112, " 0"},
        {119, "1"},
    };
    for (const auto& e : expected) EXPECT_EQ(lines[e.line], e.text) << "line " << e.line;
    // No line the door passes over starts a comment, which would shift the rest.
    for (int n = 1; n <= PCBDAT_TEMPLATE_LINES; ++n) EXPECT_NE(lines[n].substr(0, 1), "#") << "line " << n;
}

TEST(VelnodeTemplate, MissingNamesGetDefaultsAndValuesAreTakenAsTheyAre) {
    const TemplateValues values{"", "", "C:\\", "C:\\USERS", "C:\\CALLER", ""};
    auto lines = linesOf(pcbDatFromTemplate(values));
    EXPECT_EQ(lines[2], DEFAULT_SYSOP_NAME);
    EXPECT_EQ(lines[94], DEFAULT_BOARD_NAME);
    EXPECT_EQ(lines[91], DEFAULT_NODE_ID);
    EXPECT_EQ(lines[47], "C:\\GOODBYE");  // a root joins without a doubled backslash

    const TemplateValues odd{"100%DIR% Fun", "%SYSOP%", "C:\\n", "C:\\U", "C:\\C", "1"};
    lines = linesOf(pcbDatFromTemplate(odd));
    EXPECT_EQ(lines[94], "100%DIR% Fun");
    EXPECT_EQ(lines[2], "%SYSOP%");
    EXPECT_EQ(lines[99], "Thanks for calling 100%DIR% Fun!");
}

}  // namespace
