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

namespace {

// One call ended at the menu, as the node and the caller see it afterwards, and the
// virtual seconds from the door's start to its exit.
struct EndOfCall {
    int code = -1;
    std::string log;
    std::string users;
    std::string pcbSys;
    std::string toCaller;
    std::vector<std::string> screens;
    double seconds = 0;
};

struct LineEnd {
    bool modem;             // else a socket
    bool interruptDriver;   // else the BIOS service
    bool offHookOnExit;
    bool timeLimit;         // else the caller hangs up: DCD drops on a modem, the socket closes
};

EndOfCall callEndingAtTheMenu(const LineEnd& e) {
    const platform::DateTime start{2026, 12, 22, 10, 0, 0, 0};
    DoorRig rig(start);
    writeRemoteNode(rig, e.offHookOnExit ? std::map<int, std::string>{{56, "ATH1M0"}, {61, "-1"}}
                                         : std::map<int, std::string>{});
    if (e.interruptDriver) rig.writeFile("QUORLA.CNF", dosLines({"I - interrupt driver", "TUT1", "First steps"}));
    std::string sys = pcbSysBytes(1, 'N');
    sys[pcbsys::timeAllowed.offset] = static_cast<char>(e.timeLimit ? 1 : 60);
    rig.writeFile("PCB/PCBOARD.SYS", sys);
    rig.callerLine().setModem(e.modem);
    rig.callerSends("\r");
    if (!e.timeLimit) {
        if (e.modem) rig.dropCarrier();
        else rig.endLine();
    }
    EndOfCall end;
    end.code = rig.run(REMOTE_ARGUMENTS);
    end.log = rig.readFile("PCB/CALLER");
    end.users = rig.readFile("PCB/USERS");
    end.pcbSys = rig.readFile("PCB/PCBOARD.SYS");
    end.toCaller = rig.callerReceived();
    end.screens = rig.allRows();
    end.seconds = static_cast<double>(platform::toLocalMicros(rig.clockAtEnd()) - platform::toLocalMicros(start)) / 1e6;
    return end;
}

}  // namespace

// The same call ended the same way on a modem and on a socket: the same caller log,
// USERS record, PCBOARD.SYS, words to the caller and local screens. The socket's
// caller gone for good is not waited for (2 s), nor are the modem's pauses after
// the log-off (3 s before the hang-up, 5 s off hook, the UART's 0.25 s at close);
// a time limit on a live socket keeps the pause before the door hangs up, and
// after that the socket is gone too.
TEST(Logoff, ASocketEndsAsAModemDoesWithoutTheModemsWaits) {
    for (bool timeLimit : {false, true})
        for (bool interrupt : {false, true})
            for (bool offHook : {false, true}) {
                SCOPED_TRACE(std::string(timeLimit ? "time limit" : "caller hangs up") +
                             (interrupt ? ", interrupt driver" : ", BIOS") + (offHook ? ", off hook" : ""));
                const EndOfCall modem = callEndingAtTheMenu({true, interrupt, offHook, timeLimit});
                const EndOfCall socket = callEndingAtTheMenu({false, interrupt, offHook, timeLimit});
                ASSERT_EQ(modem.code, 0);
                EXPECT_EQ(socket.code, 0);
                EXPECT_NE(modem.log.find(timeLimit ? "Time Limit Exceeded!" : "Carrier Lost ..."), std::string::npos)
                    << modem.log;
                EXPECT_EQ(socket.log, modem.log);
                EXPECT_TRUE(socket.users == modem.users) << "USERS differ";
                EXPECT_EQ(socket.pcbSys, modem.pcbSys);
                EXPECT_EQ(socket.toCaller, modem.toCaller);
                EXPECT_EQ(socket.screens, modem.screens);
                EXPECT_EQ(modem.toCaller.find("ATH1M0\r") != std::string::npos, offHook);

                const double forgiven = timeLimit ? 0 : 2;
                const double hangUpPause = timeLimit ? 0 : 3;
                const double offHookPauses = offHook ? 5 : 0;
                const double settle = interrupt ? 0.25 : 0;
                // Each delay ends a hundredth or so after its time.
                EXPECT_NEAR(modem.seconds - socket.seconds, forgiven + hangUpPause + offHookPauses + settle, 0.1);
                if (timeLimit) {
                    // The minute allowed is used up at half past (minutes are rounded),
                    // then comes the pause before the hang-up, on the socket too.
                    EXPECT_NEAR(socket.seconds, 30 + 3, 0.1);
                } else {
                    EXPECT_LT(socket.seconds, 1);
                }
            }
}
