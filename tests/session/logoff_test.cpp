// The end of a remote call through the whole door: handed back to the BBS, or
// logged off by the door itself with its accounting, caller-log lines, closing
// file, event and PCBOARD.SYS in its logged-off form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/machine/scan_codes.h"
#include "remote_node.h"
#include "state/pcbsys_fields.h"
#include "state/users_fields.h"

namespace {

const std::string ASTERISKS(62, '*');
constexpr const char* CLOSING_FILE_TEXT = " Thanks for visiting the test node.";

std::string loggedOffForm(const std::string& before) { return before.substr(0, 9) + std::string(119, ' '); }

std::string field(const std::string& record, TextField f) { return record.substr(f.offset, f.width); }

// A PCBOARD.SYS of the fixture's caller with another logon time.
std::string loggedOnAt(int hour, int minute) {
    std::string sys = pcbSysBytes(1, 'N');
    const int logon = hour * 60 + minute;
    sys[pcbsys::logonMinute.offset] = static_cast<char>(logon & 0xFF);
    sys[pcbsys::logonMinute.offset + 1] = static_cast<char>(logon >> 8);
    char text[6];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    sys.replace(pcbsys::logonTime.offset, pcbsys::logonTime.width, text);
    return sys;
}

}  // namespace

TEST(Logoff, QuitHandsTheCallerBackWithBothRecordsAsTheyCame) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    const std::string sysBefore = rig.readFile("PCB/PCBOARD.SYS");
    const std::string usersBefore = rig.readFile("PCB/USERS");
    rig.callerSends("\r");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    EXPECT_NE(rig.callerReceived().find("Returning to system.  Please wait..."), std::string::npos);
    EXPECT_FALSE(rig.fileExists("PCB/CALLER"));
    EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), sysBefore);
    EXPECT_EQ(rig.readFile("PCB/USERS"), usersBefore);
}

// Each way the door ends a call itself: the reason, the accounting lines, and the
// closing file for a caller who is still there to read it.
TEST(Logoff, EachReasonLogsOffWithTheAccountingLines) {
    struct Case {
        const char* name;
        std::map<int, std::string> pcbDat;
        std::uint16_t timeAllowed;
        void (*end)(DoorRig&);
        const char* reason;
        const char* minutes;
        bool closingFileShown;
    };
    const Case cases[] = {
        {"carrier lost", {}, 60, [](DoorRig& r) { r.dropCarrier(); }, "      Carrier Lost ...", "0", false},
        {"sysop's F8", {}, 60, [](DoorRig& r) { r.typeExtended(platform::scan::functionKey(platform::scan::F1, 8)); },
         "      Automatic Disconnect Completed!", "0", true},
        {"keyboard timeout", {{89, "1"}}, 60, [](DoorRig&) {}, "      Keyboard Time Expired!", "1", true},
        {"time limit", {}, 1, [](DoorRig&) {}, "      Time Limit Exceeded!", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRig rig;
        writeRemoteNode(rig, c.pcbDat);
        std::string sys = pcbSysBytes(1, 'N');
        sys[pcbsys::timeAllowed.offset] = static_cast<char>(c.timeAllowed);
        rig.writeFile("PCB/PCBOARD.SYS", sys);
        rig.callerLine();
        rig.callerSends("\r");
        c.end(rig);
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);

        const std::vector<std::string> log = callerLogLines(rig);
        ASSERT_EQ(log.size(), 4u) << rig.readFile("PCB/CALLER");
        EXPECT_EQ(log[0], c.reason);
        EXPECT_EQ(log[1], std::string("      Minutes Used: ") + c.minutes);
        EXPECT_EQ(log[2].substr(0, 14), "12-22-26 (10:0");
        EXPECT_EQ(log[2].substr(15), ") JOHN CALLER Off Abnormally");
        EXPECT_EQ(log[3], ASTERISKS);

        const std::string toCaller = rig.callerReceived();
        EXPECT_EQ(toCaller.find(CLOSING_FILE_TEXT) != std::string::npos, c.closingFileShown) << toCaller;
        EXPECT_EQ(toCaller.find("Returning to system"), std::string::npos);
        EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), loggedOffForm(sys));
    }
}

TEST(Logoff, ClosingFileAndGoodbyeReachTheCallerInOrder) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.callerSends("\r");
    rig.typeExtended(platform::scan::functionKey(platform::scan::F1, 8));
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const std::string toCaller = rig.callerReceived();
    const std::size_t closing = toCaller.find(" Thanks for visiting the test node.\r\nCall again soon.\r\n");
    const std::size_t minutes = toCaller.find("Minutes Used: 0");
    const std::size_t thanks = toCaller.find("Thanks for calling, JOHN!");
    ASSERT_NE(closing, std::string::npos) << toCaller;
    EXPECT_LT(closing, minutes);
    EXPECT_LT(minutes, thanks);
    EXPECT_EQ(toCaller.find(";Thanks"), std::string::npos);  // the semicolon mode blanks it
}

// minutesToday goes up by the minutes of this call less the credit the sysop gave,
// from 0 on a new day.
TEST(Logoff, ChargeIsTheMinutesLessTheCredit) {
    struct Case {
        const char* lastDateOn;
        std::uint16_t minutesToday;
    };
    const Case cases[] = {{"261221", 20 - 5}, {"261222", 5 + 20 - 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastDateOn);
        DoorRig rig;
        writeRemoteNode(rig);
        std::string user = userRecordBytes("JOHN CALLER");
        user.replace(users::lastDateOn.offset, users::lastDateOn.width, c.lastDateOn);
        rig.writeFile("PCB/USERS", user);
        rig.callerLine();
        rig.callerSends("\r");
        rig.typeExtended(platform::scan::UP);
        rig.typeExtended(platform::scan::UP);
        rig.typeExtended(platform::scan::DOWN);
        rig.wait(20 * 60);
        rig.typeExtended(platform::scan::functionKey(platform::scan::F1, 8));
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
        const std::string after = rig.readFile("PCB/USERS");
        EXPECT_EQ(wordAt(after, users::minutesToday.offset), c.minutesToday);
        EXPECT_EQ(field(after, users::lastDateOn), "261222");
        EXPECT_EQ(field(after, users::lastTimeOn), "10:00");
        EXPECT_EQ(callerLogLines(rig).at(1), "      Minutes Used: 20");
    }
}

// A caller on at 23:50 with the event at 00:05: the start shortens the call to the
// event, the time limit ends it after midnight, and the log-off runs the event.
TEST(Logoff, AnEventAfterMidnightShortensTheCallAndRuns) {
    DoorRig rig({2026, 12, 22, 23, 50, 0, 0});
    writeRemoteNode(rig, {{56, "ATH1M0"}, {112, "-1"}, {113, "00:05"}, {114, "0"}});
    rig.writeFile("PCB/PCBOARD.SYS", loggedOnAt(23, 50));
    rig.writeFile("PCB/EVENT.SYS", "echo nightly\r\n");
    rig.callerLine();
    rig.callerSends("\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);

    const std::string toCaller = rig.callerReceived();
    EXPECT_NE(toCaller.find("Time limit reduced because an event is scheduled in 15 minutes."), std::string::npos);
    const std::vector<std::string> log = callerLogLines(rig);
    ASSERT_EQ(log.size(), 6u) << rig.readFile("PCB/CALLER");
    EXPECT_EQ(log[0], "      Time Limit Exceeded!");
    EXPECT_EQ(log[1], "      Minutes Used: 15");
    EXPECT_EQ(log[2].substr(0, 14), "12-23-26 (00:0");
    EXPECT_EQ(log[3], ASTERISKS);
    EXPECT_EQ(log[4].substr(0, 29), "      Scheduled Event ran at ");
    EXPECT_EQ(log[5], ASTERISKS);
    EXPECT_FALSE(rig.fileExists("PCB/EVENT.SYS"));
    EXPECT_EQ(rig.readFile("PCB/EVENT.BAT"), "echo nightly\r\n");
    EXPECT_NE(toCaller.find("ATH1M0\r"), std::string::npos);  // off hook after the event
    const std::string user = rig.readFile("PCB/USERS");
    EXPECT_EQ(field(user, users::lastDateOn), "261223");
    EXPECT_EQ(wordAt(user, users::minutesToday.offset), 15);
}

TEST(Logoff, NetworkNodeAndSysopExitFlag) {
    DoorRig rig;
    writeRemoteNode(rig, {{78, "-1"}, {90, "-1"}, {91, "7"}});
    rig.callerLine();
    rig.callerSends("\r");
    rig.dropCarrier();
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    ASSERT_TRUE(rig.fileExists("PCB/CALLER7"));
    const std::string log = rig.readFile("PCB/CALLER7");
    EXPECT_NE(log.find(") (7) JOHN CALLER Off Abnormally"), std::string::npos) << log;
    EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS")[pcbsys::sysopFlag.offset], 'X');
}
