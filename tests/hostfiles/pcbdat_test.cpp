#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "hostfiles/pcbdat.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"

namespace {

constexpr int LINES = 120;

// A PCBOARD.DAT of 120 lines. Lines the door does not keep hold values that would
// show in a setting if the reading slipped by a line: "-1" (a flag that is on) and
// numbers.
class DatFile {
public:
    DatFile() : lines_(LINES + 1) {
        for (int n = 1; n <= LINES; ++n) lines_[n] = "-1 line " + std::to_string(n);
        lines_[1] = PCBDAT_HEADER;
        set(2, "HELGA SORENSEN");
        set(5, " 0");
        set(29, "C:\\PCB\\USERS");
        set(30, "C:\\PCB\\CALLER");
        set(47, "C:\\PCB\\GOODBYE");
        set(52, "COM2");
        set(56, "ATH1M0");
        set(61, "-1");
        set(71, " 0");
        set(78, "-1");
        set(82, " 0");
        set(89, "3");
        set(90, " 0");
        set(91, "2");
        set(94, "THE LANTERN ROOM");
        for (int m = 1; m <= 10; ++m) set(96 + m, "MACRO " + std::to_string(m));
        set(108, "12");
        set(110, "37");
        set(111, "0");
        set(112, "-1");
        set(113, "02:30");
        set(114, "5");
        set(116, " 0");
        set(119, "1");
    }
    DatFile& set(int line, std::string text) {
        lines_[line] = std::move(text);
        return *this;
    }
    // The file's text, with extra lines put in before the numbered line they name.
    std::string text(const std::multimap<int, std::string>& inserted = {}) const {
        std::string out;
        for (int n = 1; n <= LINES; ++n) {
            auto [from, to] = inserted.equal_range(n);
            for (auto it = from; it != to; ++it) out += it->second + "\r\n";
            out += lines_[n] + "\r\n";
        }
        return out;
    }

private:
    std::vector<std::string> lines_;
};

class PcbDatTest : public HostFilesTest {
protected:
    void readFile(const std::string& text) {
        dir.write("PCBOARD.DAT", text);
        readPcbDat();
    }
    const PcbDatSettings& dat() const { return g.host.pcbDat; }
};

void expectStandardSettings(const PcbDatSettings& d) {
    EXPECT_EQ(d.sysopName.view(), "HELGA SORENSEN");
    EXPECT_FALSE(d.localGraphics);
    EXPECT_EQ(d.usersPath.view(), "C:\\PCB\\USERS");
    EXPECT_EQ(d.callerLogPath.view(), "C:\\PCB\\CALLER");
    EXPECT_EQ(d.goodbyeFile.view(), "C:\\PCB\\GOODBYE");
    EXPECT_EQ(g.host.comPortIndex, 1);
    EXPECT_EQ(d.offHookCommand.view(), "ATH1M0");
    EXPECT_TRUE(d.offHookOnExit);
    EXPECT_FALSE(d.eightBitInput);
    EXPECT_TRUE(d.sysopExitFlag);
    EXPECT_FALSE(d.escInInput);
    EXPECT_EQ(d.keyboardTimeout, 3);
    EXPECT_FALSE(d.networkNode);
    EXPECT_EQ(d.nodeId.view(), "2");
    EXPECT_EQ(d.boardName.view(), "THE LANTERN ROOM");
    for (int m = 1; m <= 10; ++m) EXPECT_EQ(d.sysopMacros[m - 1].view(), "MACRO " + std::to_string(m));
    EXPECT_EQ(d.highestConference, 12);
    EXPECT_EQ(g.host.defaultColor, "0;37");
    EXPECT_TRUE(d.eventActive);
    EXPECT_EQ(d.eventTime, "02:30");
    EXPECT_EQ(d.eventMargin, 5);
    EXPECT_FALSE(d.noEventReduction);
    EXPECT_EQ(d.printerPort.view(), "1");
}

TEST_F(PcbDatTest, EveryLineLandsInItsSetting) {
    readFile(DatFile().text());
    expectStandardSettings(dat());
    EXPECT_EQ(rowTrimmed(0), "");  // the right header: no warning
    EXPECT_EQ(g.host.lastFileName, makePath(dir.path(), "PCBOARD.DAT"));
}

TEST_F(PcbDatTest, CommentLinesDoNotCountWhereLinesAreSkipped) {
    // Before the header, in a skipped run and on a skipped line with a value: each
    // comment moves the file's lines down by one and changes nothing.
    const std::multimap<int, std::string> comments = {
        {1, "# written by hand"}, {3, "#"}, {3, "# two of them"}, {52, "#COM1"}, {113, "#01:00"}};
    readFile(DatFile().text(comments));
    expectStandardSettings(dat());
}

TEST_F(PcbDatTest, ValueLinesBeginningWithHashAreTakenAsTheyAre) {
    readFile(DatFile().set(2, "#1 SYSOP").set(61, "#").set(89, "#7").text());
    EXPECT_EQ(dat().sysopName.view(), "#1 SYSOP");
    EXPECT_FALSE(dat().offHookOnExit);
    EXPECT_EQ(dat().keyboardTimeout, 7);
    EXPECT_EQ(dat().printerPort.view(), "1");  // nothing shifted
}

TEST_F(PcbDatTest, AnEmptyLineEndsASkip) {
    // The empty line is line 3 itself, so the "#" line after it is line 4 (a flag,
    // taken as it is) and the file's next line is line 5.
    const std::multimap<int, std::string> extra = {{3, ""}, {3, "#X"}};
    readFile(DatFile().set(3, "-1").set(4, " 0").set(5, " 0").text(extra));
    EXPECT_TRUE(dat().localGraphics);
}

TEST_F(PcbDatTest, ComPortFromTheFourthCharacter) {
    const std::pair<const char*, std::int16_t> cases[] = {
        {"COM1", 0}, {"COM2", 1}, {"NONE", -1}, {"COM", -1}, {"", -1}, {"COM3", 2}};
    for (const auto& [line, index] : cases) {
        readFile(DatFile().set(52, line).text());
        EXPECT_EQ(g.host.comPortIndex, index) << '"' << line << '"';
        EXPECT_EQ(dat().offHookCommand.view(), "ATH1M0") << line;
    }
}

TEST_F(PcbDatTest, NumbersCountEveryDigitOfTheFirstNine) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"-5", 5},          {"letters", 0}, {"12 minutes", 12}, {"", 0},
        {"000000000123", 0}, {"1 2 3", 123}, {"40000", 40000},   {"65535", 65535}};
    for (const auto& [line, value] : cases) {
        readFile(DatFile().set(89, line).text());
        EXPECT_EQ(dat().keyboardTimeout, value) << '"' << line << '"';
    }
}

TEST_F(PcbDatTest, FlagIsOnForMinusOrCapitalY) {
    const std::pair<const char*, bool> cases[] = {{"-1", true}, {"Y", true},   {"Yes", true}, {" 0", false},
                                                  {"N", false}, {"y", false}, {"", false},    {" -1", false}};
    for (const auto& [line, on] : cases) {
        readFile(DatFile().set(112, line).text());
        EXPECT_EQ(dat().eventActive, on) << '"' << line << '"';
    }
}

TEST_F(PcbDatTest, DefaultColorJoinsLines111And110CutToTen) {
    readFile(DatFile().set(110, "12345").set(111, "ABCDEFGH").text());
    EXPECT_EQ(g.host.defaultColor, "ABCDEFGH;1");
}

TEST_F(PcbDatTest, NetworkNodeNamesTheLogAndTheCapture) {
    readFile(DatFile().set(90, "-1").text());
    EXPECT_EQ(dat().callerLogPath.view(), "C:\\PCB\\CALLER2");
    buildSessionFileNames();
    EXPECT_EQ(g.host.captureFileName, "DEBUG2.OUT");

    resetSessionState();
    g.session.systemDirectory = dir.path();
    readFile(DatFile().text());
    EXPECT_EQ(dat().callerLogPath.view(), "C:\\PCB\\CALLER");
    buildSessionFileNames();
    EXPECT_EQ(g.host.captureFileName, "DEBUG.OUT");
}

TEST_F(PcbDatTest, CaptureNameIsCutToThirty) {
    readFile(DatFile().set(90, "-1").set(91, std::string(40, 'N')).text());
    buildSessionFileNames();
    EXPECT_EQ(g.host.captureFileName, "DEBUG" + std::string(25, 'N'));
}

TEST_F(PcbDatTest, ScratchNameFromTheCallersNumber) {
    for (const auto& [number, name] : {std::pair{0, "0.ARC"}, std::pair{17, "17.ARC"}, std::pair{255, "255.ARC"}}) {
        setByte(g.host.user, users::scratchNumber, static_cast<std::uint8_t>(number));
        buildSessionFileNames();
        EXPECT_EQ(g.host.scratchName, name);
    }
}

TEST_F(PcbDatTest, LongLinesAreCutAndTheNextValueComesFromTheNextLine) {
    const std::string longLine(300, 'S');
    readFile(DatFile().set(2, longLine).set(3, std::string(300, 'x')).set(113, "12:30:45").text());
    EXPECT_EQ(dat().sysopName.view(), std::string(254, 'S'));
    EXPECT_FALSE(dat().localGraphics);
    EXPECT_EQ(dat().usersPath.view(), "C:\\PCB\\USERS");
    EXPECT_EQ(dat().eventTime, "12:30:4");
    EXPECT_EQ(dat().eventMargin, 5);
    EXPECT_EQ(dat().printerPort.view(), "1");
}

TEST_F(PcbDatTest, ShortFileReadsEmptyValues) {
    readFile(std::string(PCBDAT_HEADER) + "\r\nHELGA\r\n\r\n-1\r\n-1\r\n");
    EXPECT_EQ(dat().sysopName.view(), "HELGA");
    EXPECT_TRUE(dat().localGraphics);
    EXPECT_FALSE(dat().usersPath.isNull());
    EXPECT_EQ(dat().usersPath.view(), "");
    EXPECT_EQ(dat().boardName.view(), "");
    EXPECT_EQ(dat().printerPort.view(), "");
    EXPECT_EQ(g.host.comPortIndex, -1);
    EXPECT_FALSE(dat().eventActive);
    EXPECT_EQ(dat().eventTime, "");
    EXPECT_EQ(dat().highestConference, 0);
    EXPECT_EQ(g.host.defaultColor, ";");
    EXPECT_EQ(rowTrimmed(0), "");
}

TEST_F(PcbDatTest, OtherHeaderWarnsWaitsAndReadsOn) {
    const double before = secondsSinceMidnight();
    readFile(DatFile().set(1, "*** PCBoard Version 14.5 data file ***").text());
    EXPECT_EQ(rowTrimmed(0), "DOOR not tested with this version of PCBoard!");
    EXPECT_EQ(rowTrimmed(1), std::string("Expected: ") + PCBDAT_HEADER);
    EXPECT_GE(secondsSinceMidnight() - before, 2.0);
    expectStandardSettings(dat());
}

TEST_F(PcbDatTest, SevenBitLinkFromGraphicsCodeSeven) {
    for (const auto& [code, sevenBit] : {std::pair{'7', true}, std::pair{'Y', false}, std::pair{'N', false}}) {
        setByte(g.host.pcbSys, pcbsys::graphicsCode, static_cast<std::uint8_t>(code));
        readFile(DatFile().text());
        EXPECT_EQ(g.host.sevenBitLink, sevenBit) << code;
    }
}

TEST_F(PcbDatTest, MissingFileIsFatal) {
    EXPECT_EQ(exitCodeOf([] { readPcbDat(); }), 99);
    // SYSTEM_DIR given as a host path, the file joined to it the DOS way: named the host's way.
    EXPECT_NE(dir.read("$door.err").find(cannotOpenLine(dir.file("PCBOARD.DAT"))), std::string::npos)
        << dir.read("$door.err");
}

}  // namespace
