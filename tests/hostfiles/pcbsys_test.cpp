#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "files/field_text.h"
#include "host_fixture.h"
#include "hostfiles/pcbsys.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"

namespace {

// The bytes of a PCBOARD.SYS as PCBoard leaves it for a logged-in caller.
std::string callerImage() {
    PcbSysRecord rec;
    rec.fill('~');  // bytes not interpreted: anything but blanks
    setText(rec, pcbsys::displayFlag, "-1");
    setText(rec, pcbsys::printerFlag, " 0");
    setText(rec, pcbsys::pageBellFlag, " 0");
    setText(rec, pcbsys::callerAlarmFlag, "-1");
    setByte(rec, pcbsys::sysopFlag, ' ');
    setByte(rec, pcbsys::graphicsCode, 'Y');
    setText(rec, pcbsys::portSpeed, "19200");
    setText(rec, pcbsys::connectSpeed, "2400 ");
    setWord(rec, pcbsys::userRecordNumber, 7);
    setText(rec, pcbsys::firstName, "MARTA");
    setWord(rec, pcbsys::logonMinute, 700);
    setText(rec, pcbsys::logonTime, "11:40");
    setWord(rec, pcbsys::timeAllowed, 45);
    setText(rec, pcbsys::fullName, "MARTA QUILLEN");
    return std::string(rec.begin(), rec.end());
}

std::string withText(std::string image, TextField f, std::string_view text) {
    for (std::size_t i = 0; i < f.width; ++i) image[f.offset + i] = i < text.size() ? text[i] : ' ';
    return image;
}

std::string withByte(std::string image, ByteField f, char c) {
    image[f.offset] = c;
    return image;
}

std::string recordBytes() { return std::string(g.host.pcbSys.begin(), g.host.pcbSys.end()); }

TEST(PadToField, CopiesUpToTheWidthAndPadsWithBlanks) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string field;
    };
    const Case cases[] = {
        {"ABC", 5, "ABC  "},
        {"ABCDEFG", 5, "ABCDE"},
        {"", 4, "    "},
        {"ABCDE", 5, "ABCDE"},
        // A text is cut to 128 characters before it is copied.
        {std::string(130, 'x'), 130, std::string(128, 'x') + "  "},
    };
    for (const auto& c : cases) {
        std::string buffer(c.width + 3, '#');
        padToField(reinterpret_cast<std::uint8_t*>(buffer.data()), c.text, c.width);
        EXPECT_EQ(buffer, c.field + "###") << "text of " << c.text.size() << ", width " << c.width;
    }
}

class PcbSysTest : public HostFilesTest {};

TEST_F(PcbSysTest, StartValuesBeforeTheFileIsRead) {
    EXPECT_EQ(recordBytes(), "-1           19200Local" + std::string(105, ' '));
}

TEST_F(PcbSysTest, ReadTakesTheRecordAndDerivesTheCaller) {
    dir.write("PCBOARD.SYS", callerImage());
    readPcbSys();

    EXPECT_EQ(recordBytes(), callerImage());
    EXPECT_FALSE(g.host.localCaller);
    EXPECT_EQ(g.host.connectSpeedText, "2400");
    EXPECT_TRUE(g.host.graphicsMode);
    EXPECT_EQ(g.host.callerFullName, "MARTA QUILLEN");
    EXPECT_EQ(g.host.callerFirstName, "MARTA");
    EXPECT_EQ(getWord(g.host.pcbSys, pcbsys::userRecordNumber), 7);
}

TEST_F(PcbSysTest, ConnectSpeedDecidesTheLocalCaller) {
    const std::pair<const char*, const char*> cases[] = {
        {"Local", "Local"}, {"9600 ", "9600"}, {"14400", "14400"}, {"L    ", "L"}};
    for (const auto& [speed, text] : cases) {
        dir.write("PCBOARD.SYS", withText(callerImage(), pcbsys::connectSpeed, speed));
        readPcbSys();
        EXPECT_EQ(g.host.localCaller, speed[0] == 'L') << speed;
        EXPECT_EQ(g.host.connectSpeedText, text) << speed;
    }
}

TEST_F(PcbSysTest, OnlyGraphicsCodeYTurnsGraphicsOn) {
    const std::pair<char, bool> cases[] = {{'Y', true}, {'N', false}, {'7', false}, {'y', false}, {' ', false}};
    for (const auto& [code, graphics] : cases) {
        dir.write("PCBOARD.SYS", withByte(callerImage(), pcbsys::graphicsCode, code));
        readPcbSys();
        EXPECT_EQ(g.host.graphicsMode, graphics) << code;
    }
}

TEST_F(PcbSysTest, NamesLoseTrailingBlanksOnly) {
    struct Case {
        const char* full;
        const char* first;
        const char* fullName;
        const char* firstName;
    };
    const Case cases[] = {
        {"", "", "", ""},                                      // fields of blanks only
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNO",       // exactly the widths
         "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNO"},
        {" O NEIL  ", "  AL", " O NEIL", "  AL"},              // leading blanks stay
    };
    for (const auto& c : cases) {
        dir.write("PCBOARD.SYS", withText(withText(callerImage(), pcbsys::fullName, c.full), pcbsys::firstName,
                                          c.first));
        readPcbSys();
        EXPECT_EQ(g.host.callerFullName, c.fullName);
        EXPECT_EQ(g.host.callerFirstName, c.firstName);
    }
}

TEST_F(PcbSysTest, NoCallerLoggedInEndsWithCodeZeroAndWritesNothing) {
    // "  " and "-1" read as the numbers 0x2020 and 0x312D.
    for (std::uint16_t refused : {0x2020, 0x312D}) {
        std::string image = callerImage();
        image[23] = static_cast<char>(refused & 0xFF);
        image[24] = static_cast<char>(refused >> 8);
        dir.write("PCBOARD.SYS", image);
        dir.write("$DOOR.BAT", "cd \\pcb\r\n");
        freshMachine();
        initPcbSysRecord();
        g.session.pcbSysPath = makePath(dir.path(), "PCBOARD.SYS");
        g.session.doorBatPath = makePath(dir.path(), "$DOOR.BAT");
        const double before = secondsSinceMidnight();

        EXPECT_EQ(exitCodeOf([] { readPcbSys(); }), 0) << std::hex << refused;

        EXPECT_EQ(rowTrimmed(0), "User not logged in or Invalid PCBOARD.SYS!");
        EXPECT_FALSE(dir.exists("$DOOR.BAT"));
        EXPECT_EQ(dir.read("PCBOARD.SYS"), image);
        EXPECT_GE(secondsSinceMidnight() - before, 2.0);
        EXPECT_EQ(g.host.callerFullName, "");  // nothing derived
    }
}

TEST_F(PcbSysTest, RecordNumbersNextToTheRefusedTextsAreAccepted) {
    for (std::uint16_t number : {0x2021, 0x312C, 0x2D31}) {
        std::string image = callerImage();
        image[23] = static_cast<char>(number & 0xFF);
        image[24] = static_cast<char>(number >> 8);
        dir.write("PCBOARD.SYS", image);
        readPcbSys();
        EXPECT_EQ(getWord(g.host.pcbSys, pcbsys::userRecordNumber), number);
    }
}

TEST_F(PcbSysTest, NotLoggedInWithoutDoorBatStillEnds) {
    dir.write("PCBOARD.SYS", withText(callerImage(), pcbsys::userRecordText, "-1"));
    EXPECT_EQ(exitCodeOf([] { readPcbSys(); }), 0);
    EXPECT_FALSE(dir.exists("$DOOR.BAT"));
}

// PCBOARD.SYS is there, but the host has no descriptor left to open it with: the
// fatal error says why, and still reaches the door error file. In a child, whose
// descriptors the test may use up.
TEST_F(PcbSysTest, UsedUpDescriptorsAreSaidAndTheErrorFileStillWritten) {
    dir.write("PCBOARD.SYS", callerImage());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit few{};  // few enough to use up at once
        if (::getrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
        few.rlim_cur = std::min<rlim_t>(few.rlim_cur, 256);
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
        while (::dup(STDIN_FILENO) >= 0) {
        }
        ::_exit(exitCodeOf([] { readPcbSys(); }));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 99);
    EXPECT_NE(dir.read("$door.err").find(" Error: Can't open (too many open files): " + dir.file("PCBOARD.SYS") + "\r\n"),
              std::string::npos)
        << dir.read("$door.err");
}

// DOS's own table of handles full: the same words (the error file then has no
// handle either; the local screen and stderr have them).
TEST_F(PcbSysTest, AFullHandleTableIsSaid) {
    dir.write("PCBOARD.SYS", callerImage());
    while (platform::dosOpenHandle("PCBOARD.SYS", platform::DOS_ACCESS_READ | platform::DOS_SHARE_DENY_NONE).ok) {
    }
    EXPECT_EQ(exitCodeOf([] { readPcbSys(); }), 99);
    EXPECT_TRUE(screenShows("Can't open (too many open files): ")) << rowTrimmed(0) << "\n" << rowTrimmed(1);
}

TEST_F(PcbSysTest, ShortFileKeepsTheStartValuesBeyondIt) {
    const std::string full = callerImage();
    dir.write("PCBOARD.SYS", full.substr(0, 60));
    readPcbSys();

    std::string expected = full.substr(0, 60) + std::string(68, ' ');
    EXPECT_EQ(recordBytes(), expected);
    EXPECT_EQ(g.host.callerFullName, "");
    EXPECT_EQ(g.host.callerFirstName, "MARTA");
}

TEST_F(PcbSysTest, MissingFileAtStartIsFatal) {
    EXPECT_EQ(exitCodeOf([] { readPcbSys(); }), 99);
    EXPECT_NE(dir.read("$door.err").find(cannotOpenLine(dir.file("PCBOARD.SYS"))), std::string::npos)
        << dir.read("$door.err");
}

TEST_F(PcbSysTest, WriteBackReplacesTheFirst128BytesOnly) {
    const std::string tail = "TAIL BYTES PCBOARD KEEPS";
    dir.write("PCBOARD.SYS", callerImage() + tail);
    readPcbSys();
    setText(g.host.pcbSys, pcbsys::pageBellFlag, "-1");
    setWord(g.host.pcbSys, pcbsys::creditMinutes, 5);

    writePcbSys();

    const std::string written = dir.read("PCBOARD.SYS");
    EXPECT_EQ(written, recordBytes() + tail);
    EXPECT_EQ(written.substr(4, 2), "-1");
    EXPECT_EQ(written.substr(40, 12), std::string(12, '~'));  // not interpreted, kept
}

TEST_F(PcbSysTest, LoggedOffImageKeepsTheSwitchesAndBlanksTheRest) {
    dir.write("PCBOARD.SYS", callerImage());
    readPcbSys();
    // The sysop switched the printer on; the log-off set the sysop flag.
    setText(g.host.pcbSys, pcbsys::printerFlag, "-1");
    setByte(g.host.pcbSys, pcbsys::sysopFlag, 'X');
    const std::string before = recordBytes();

    writeLoggedOffPcbSys();

    EXPECT_EQ(dir.read("PCBOARD.SYS"), "-1-1 0-1X" + std::string(119, ' '));
    EXPECT_EQ(recordBytes(), before);
}

TEST_F(PcbSysTest, WriteBackNeverCreatesTheFile) {
    writePcbSys();
    writeLoggedOffPcbSys();
    EXPECT_FALSE(dir.exists("PCBOARD.SYS"));
    EXPECT_EQ(rowTrimmed(0), "");
}

TEST_F(PcbSysTest, WriteBackToAReadOnlyNodeIsSkippedAndSaid) {
    dir.write("PCBOARD.SYS", callerImage());
    readPcbSys();
    platform::setWriteProtected(true);
    for (void (*write)() : {writePcbSys, writeLoggedOffPcbSys}) {
        testing::internal::CaptureStderr();
        write();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dir.read("PCBOARD.SYS"), callerImage());
        EXPECT_NE(err.find("PCBOARD.SYS not written back: DOS error [access denied] on "), std::string::npos) << err;
    }
    EXPECT_TRUE(screenShows("PCBOARD.SYS not written back: DOS error [access denied]"));
}

TEST_F(PcbSysTest, FlagIsOnWhenItBeginsWithMinus) {
    const std::pair<const char*, bool> cases[] = {{"-1", true}, {" 0", false}, {"-0", true}, {"1 ", false}, {"  ", false}};
    for (const auto& [text, on] : cases) {
        setText(g.host.pcbSys, pcbsys::pageBellFlag, text);
        EXPECT_EQ(flagOn(g.host.pcbSys, pcbsys::pageBellFlag), on) << text;
    }
}

}  // namespace
