/*
 * Appends messages and lines to the caller log and checks the file byte for byte, along with the
 * copies that go to the screen and to the printer. A message reaches the log behind six blanks and
 * a line without them; both are cut or padded to 62 characters and closed with CR LF, which keeps
 * every record at 64 bytes. The printer copy depends on a flag in g.host.pcbSys and on an entry in
 * the environment, which the fixture saves and puts back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostfiles/host_fixture.h"
#include "io/caller_log.h"
#include "io/output.h"
#include "platform/dos/process.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"

namespace {

// The DOS end-of-file mark, which a new record has to replace and not follow.
constexpr char CTRL_Z = 26;

// One caller-log record: the text cut or padded to 62 characters, then CR LF.
std::string record(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
}

class CallerLogTest : public HostFilesTest {
protected:
    void SetUp() override {
        HostFilesTest::SetUp();
        setHeapString(g.host.pcbDat.callerLogPath, dir.file("CALLER"));
        setHeapString(g.host.pcbDat.printerPort, "1");
        setDefaultColorTable();
        // The list is shared by the whole process, so a printer attached in one test would still
        // be there in the next.
        savedEnvironment_ = platform::environmentEntries();
    }
    void TearDown() override {
        platform::environmentEntries() = savedEnvironment_;
        HostFilesTest::TearDown();
    }
    // LPT1 as a file of the test directory.
    void attachPrinter() { platform::environmentEntries().push_back("VELLPT1=" + dir.file("printer.out")); }
    std::string printed() const { return dir.read("printer.out"); }
    std::string log() const { return dir.read("CALLER"); }
    // Counts directory entries, so a log file made under an unexpected name is noticed too.
    std::size_t filesInDir() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
        return n;
    }

private:
    std::vector<std::string> savedEnvironment_;
};

TEST_F(CallerLogTest, MessageRecordIsIndentedAndPadded) {
    logMessage("Time Limit Exceeded!", false);
    EXPECT_EQ(log(), "      Time Limit Exceeded!" + std::string(36, ' ') + "\r\n");
}

TEST_F(CallerLogTest, MessagesFillSixtyTwoCharactersAtMost) {
    // Six blanks of indent and 56 characters make 62, so this is the longest text that is kept
    // whole.
    const std::string fits(56, 'a');
    const std::string longer = std::string(56, 'b') + "CUT";
    logMessage(fits, false);
    logMessage(longer, false);
    EXPECT_EQ(log(), "      " + fits + "\r\n" + "      " + std::string(56, 'b') + "\r\n");
}

TEST_F(CallerLogTest, LinesAreNotIndented) {
    logLine("03-15-24 (12:00) MARTA QUILLEN Off Abnormally", false);
    EXPECT_EQ(log(), record("03-15-24 (12:00) MARTA QUILLEN Off Abnormally"));
}

TEST_F(CallerLogTest, AppendsToAnExistingLog) {
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty", "", record("      Carrier Lost ...")},
        {"records only", record("first"), record("first") + record("      Carrier Lost ...")},
        {"ended by Ctrl-Z", record("first") + CTRL_Z, record("first") + record("      Carrier Lost ...")},
    };
    for (const auto& c : cases) {
        dir.write("CALLER", c.before);
        logMessage("Carrier Lost ...", false);
        EXPECT_EQ(log(), c.after) << c.what;
    }
}

TEST_F(CallerLogTest, EchoShowsTheMessageWithoutItsIndent) {
    // Colour is sent only in graphics mode; without this the echo would have attribute 0x07, as in
    // the next test.
    g.host.graphicsMode = true;
    logMessage("Keyboard Time Expired!", true);
    EXPECT_EQ(rowTrimmed(0), "Keyboard Time Expired!");
    EXPECT_EQ(attrAt(0, 0), 0x0F);  // bright white
    EXPECT_EQ(log(), record("      Keyboard Time Expired!"));
}

TEST_F(CallerLogTest, EchoShowsAtMostSixtyFourCharacters) {
    const std::string text = std::string(64, 'e') + "HIDDEN";
    logMessage(text, true);
    EXPECT_EQ(rowTrimmed(0), std::string(64, 'e'));
    EXPECT_EQ(attrAt(0, 0), 0x07);  // no graphics: no colour sequence
}

TEST_F(CallerLogTest, NoFileForAPathShorterThanThree) {
    attachPrinter();
    for (const char* path : {"", "C:"}) {
        // Each round starts from a reset machine, so flag, path and port have to be set again. The
        // printer file stays, and in the end it holds one line per round.
        freshMachine();
        initPcbSysRecord();
        setText(g.host.pcbSys, pcbsys::printerFlag, "-1");
        setHeapString(g.host.pcbDat.callerLogPath, path);
        setHeapString(g.host.pcbDat.printerPort, "1");
        logMessage("Sysop Chat", true);
        EXPECT_EQ(rowTrimmed(0), "Sysop Chat") << '"' << path << '"';
        EXPECT_EQ(filesInDir(), 1u) << '"' << path << '"';  // the printer's only
    }
    // Ten blanks: four that the printer copy puts in front and the six of the message's indent.
    EXPECT_EQ(printed(), "          Sysop Chat\r\n          Sysop Chat\r\n");
}

TEST_F(CallerLogTest, UnwritableLogShowsTheLineOnTheLocalScreen) {
    setHeapString(g.host.pcbDat.callerLogPath, dir.file("NODIR/CALLER"));
    logMessage("Carrier Lost ...", false);
    EXPECT_TRUE(screenShows("Trying to log \"      Carrier Lost ...\""));
    EXPECT_FALSE(dir.exists("NODIR"));
}

// A full disk or a failing one costs the record, never the 64-byte grid: what a short
// write left is cut away, the loss is said on the local screen and on standard
// error, and the next record lands on its boundary.
TEST_F(CallerLogTest, ARecordIsWrittenWholeOrNotAtAll) {
    const struct {
        const char* what;
        long long space;
        std::uint16_t fault;
        const char* reason;
    } cases[] = {
        {"half a record of room", 64 + 32, 0, "disk full on "},
        {"no room", 64, 0, "disk full on "},
        {"write fault", -1, platform::DOSERR_WRITE_FAULT, "DOS error [29] on "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("CALLER", "");
        logMessage("First", false);
        // The space in the table counts from an empty log. The first record has used 64 bytes of
        // it, so 96 leaves 32 for the next, half a record. -1 stands for no limit.
        platform::setDiskSpace(c.space == -1 ? -1 : c.space - 64);
        platform::setDiskWriteFault(c.fault);
        testing::internal::CaptureStderr();
        logMessage("Lost", false);
        const std::string err = testing::internal::GetCapturedStderr();
        // Room is given back before the next record, which has to begin at byte 64 of the file.
        platform::setDiskSpace(-1);
        platform::setDiskWriteFault(0);
        EXPECT_EQ(log(), record("      First"));
        const std::string said = "Trying to log \"      Lost\": " + std::string(c.reason);
        EXPECT_NE(err.find(said + dir.file("CALLER") + "\n"), std::string::npos) << err;
        EXPECT_TRUE(screenShows(said));
        logMessage("Next", false);
        EXPECT_EQ(log(), record("      First") + record("      Next"));
    }
}

TEST_F(CallerLogTest, PrinterGetsTheLineWhileThePrinterFlagIsOn) {
    attachPrinter();
    logMessage("Off", false);
    EXPECT_FALSE(dir.exists("printer.out"));

    setText(g.host.pcbSys, pcbsys::printerFlag, "-1");
    logMessage("Time Limit Exceeded!", false);
    EXPECT_EQ(printed(), "          Time Limit Exceeded!\r\n");
    EXPECT_EQ(log(), record("      Off") + record("      Time Limit Exceeded!"));
}

TEST_F(CallerLogTest, PrintedLineIsCutTo128) {
    attachPrinter();
    setText(g.host.pcbSys, pcbsys::printerFlag, "-1");
    // Four blanks and the text leave room for the line end up to 122 characters.
    logLine(std::string(122, 'p'), false);
    logLine(std::string(124, 'q'), false);
    EXPECT_EQ(printed(), "    " + std::string(122, 'p') + "\r\n" + "    " + std::string(124, 'q'));
}

TEST_F(CallerLogTest, NoPrinterIsSilent) {
    // The flag is on but no port is attached: the log still gets its record and the screen stays
    // empty.
    setText(g.host.pcbSys, pcbsys::printerFlag, "-1");
    logMessage("Time Limit Exceeded!", false);
    EXPECT_EQ(rowTrimmed(0), "");
    EXPECT_EQ(log(), record("      Time Limit Exceeded!"));
}

}  // namespace
