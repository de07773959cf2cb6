#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "hostfiles/users.h"
#include "io/call_time.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"

namespace {

// Record n of the test file: every byte is n, so a record read from the wrong
// offset shows at once.
std::string recordOf(int n) { return std::string(USERS_RECORD_SIZE, static_cast<char>(n)); }

std::string usersFile(int records) {
    std::string file;
    for (int n = 1; n <= records; ++n) file += recordOf(n);
    return file;
}

std::string callerRecord() { return std::string(g.host.user.begin(), g.host.user.end()); }

class UsersTest : public HostFilesTest {
protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        usersName = dir.file("USERS");
        setHeapString(g.host.pcbDat.usersPath, usersName);
    }
    void callerNumber(std::uint16_t n) { setWord(g.host.pcbSys, pcbsys::userRecordNumber, n); }

    std::string usersName;
};

TEST_F(UsersTest, RecordNumberCountsFromOne) {
    dir.write("USERS", usersFile(4));
    for (int n : {1, 3, 4}) {
        callerNumber(static_cast<std::uint16_t>(n));
        loadCallerRecord();
        EXPECT_EQ(callerRecord(), recordOf(n)) << "record " << n;
    }
    UserRecord other{};
    readUserRecord(other, 2);
    EXPECT_EQ(std::string(other.begin(), other.end()), recordOf(2));
    EXPECT_EQ(g.host.lastFileName, usersName);
}

TEST_F(UsersTest, RecordBeyondTheEndIsFatal) {
    dir.write("USERS", usersFile(2));
    callerNumber(3);
    EXPECT_EQ(exitCodeOf([] { loadCallerRecord(); }), 99);
    EXPECT_NE(dir.read("$door.err").find(" Error: Error reading USER record\r\n"), std::string::npos);
}

TEST_F(UsersTest, RecordZeroAndAShortRecordAreFatal) {
    // Record 0 lies 65535 records in: nothing to read there.
    dir.write("USERS", usersFile(2));
    callerNumber(0);
    EXPECT_EQ(exitCodeOf([] { loadCallerRecord(); }), 99);

    dir.write("USERS", usersFile(1) + std::string(399, 'x'));
    callerNumber(2);
    EXPECT_EQ(exitCodeOf([] { loadCallerRecord(); }), 99);
}

TEST_F(UsersTest, MissingUsersFileIsFatal) {
    callerNumber(1);
    EXPECT_EQ(exitCodeOf([] { loadCallerRecord(); }), 99);
    EXPECT_NE(dir.read("$door.err").find(cannotOpenLine(usersName)), std::string::npos);
}

TEST_F(UsersTest, SaveWritesTheWholeRecordInItsPlace) {
    dir.write("USERS", usersFile(3));
    callerNumber(2);
    loadCallerRecord();
    setWord(g.host.user, users::minutesToday, 33);
    setText(g.host.user, users::lastTimeOn, "11:40");

    saveCallerRecord();

    std::string expected = recordOf(2);
    expected[users::minutesToday.offset] = 33;
    expected[users::minutesToday.offset + 1] = 0;
    expected.replace(users::lastTimeOn.offset, 5, "11:40");
    // Records 1 and 3 and every byte not named in record 2 come back unchanged.
    EXPECT_EQ(dir.read("USERS"), recordOf(1) + expected + recordOf(3));
}

TEST_F(UsersTest, SaveSettlesTheTimeFirstIntoPcbSys) {
    dir.write("USERS", usersFile(1));
    callerNumber(1);
    loadCallerRecord();
    setWord(g.host.pcbSys, pcbsys::creditMinutes, 0);
    // Ten minutes in a mode charged at half rate earn five minutes of credit.
    g.host.timeModeRates['7' - '0'] = 0.5;
    setTimeMode('7');
    setTime(12, 10);

    saveCallerRecord();

    EXPECT_EQ(getSignedWord(g.host.pcbSys, pcbsys::creditMinutes), 5);
    EXPECT_DOUBLE_EQ(g.host.lastSettle, secondsSinceMidnight());
    EXPECT_EQ(dir.read("USERS"), recordOf(1));
}

TEST_F(UsersTest, SaveWithoutTheFileIsSilent) {
    callerNumber(1);
    saveCallerRecord();
    EXPECT_FALSE(dir.exists("USERS"));
    EXPECT_EQ(rowTrimmed(0), "");
}

// A node the door may read but not write keeps its USERS file as it was, and the
// sysop hears that the caller's time went uncharged.
TEST_F(UsersTest, SaveToAReadOnlyNodeIsSkippedAndSaid) {
    dir.write("USERS", usersFile(2));
    callerNumber(2);
    loadCallerRecord();
    setWord(g.host.user, users::minutesToday, 33);
    platform::setWriteProtected(true);
    testing::internal::CaptureStderr();
    saveCallerRecord();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read("USERS"), usersFile(2));
    const std::string said = "USERS record 2 not written back: DOS error [access denied] on " + usersName;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_TRUE(screenShows("USERS record 2 not written back: DOS error [access denied]"));
}

TEST_F(UsersTest, NewDayRestartsTheMinutesOnlyOnAnotherDate) {
    struct Case {
        const char* lastDateOn;
        std::int16_t minutesAfter;
    };
    const Case cases[] = {
        {"240315", 50},  // today (the clock stands on 2024-03-15)
        {"240314", 0},
        {"230315", 0},
        {"      ", 0},
    };
    for (const auto& c : cases) {
        setText(g.host.user, users::lastDateOn, c.lastDateOn);
        setWord(g.host.user, users::minutesToday, 50);
        startNewDay();
        EXPECT_EQ(getSignedWord(g.host.user, users::minutesToday), c.minutesAfter) << c.lastDateOn;
        EXPECT_EQ(getText(g.host.user, users::lastDateOn), "240315");
    }
}

}  // namespace
