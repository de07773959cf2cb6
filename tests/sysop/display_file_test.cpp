// The display engine, fed small files: what the caller receives, line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include "io/io_fixture.h"
#include "state/users_fields.h"
#include "sysop/display_file.h"
#include "temp_dir.h"
#include "util/heap_string.h"

namespace {

class DisplayFileTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        remoteCaller();
        setByte(g.host.user, users::pageLength, 0);  // no paging unless a test asks
        g.host.callerFirstName = "JOHN";
        g.host.scratchName = "7.ARC";
        setHeapString(g.host.pcbDat.sysopName, "DANA MARSH");
        g.host.defaultColor = "0;37";
    }
    void TearDown() override {
        resetSessionState();
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        IoTest::TearDown();
    }
    // What the caller received for the file, without the default colour's prefix.
    std::string show(std::string_view name, std::uint8_t mode = MODE_TEXT) {
        clearSent();
        displayFileInMode(name, mode);
        return sent();
    }

    TempDir dir_;
    std::string previous_;
};

TEST_F(DisplayFileTest, TextModeLinesAndMacros) {
    dir_.write("F", "Hello $FIRST$!\r\nAsk $SYSOP$ about $SCRATCH$ today\r\nA $ alone\r\nlast");
    EXPECT_EQ(show("F"), "Hello JOHN!\r\nAsk DANA MARSH about 7.ARC today\r\nA $ alone\r\nlast");
}

TEST_F(DisplayFileTest, EmptyMissingAndCtrlZ) {
    dir_.write("EMPTY", "");
    EXPECT_EQ(show("EMPTY"), "");
    EXPECT_EQ(show("NOSUCH"), "");
    dir_.write("Z", "one\r\ntwo\x1a never shown\r\n");
    EXPECT_EQ(show("Z"), "one\r\ntwo");
}

TEST_F(DisplayFileTest, LongLinesGoOutInPiecesAndCountOnce) {
    std::string line(400, 'x');
    line.replace(155, 7, "$FIRST$");  // straddles the first 160-character piece
    dir_.write("LONG", line + "\r\nnext\r\n");
    g.io.lineCounter = 1;
    EXPECT_EQ(show("LONG"), line + "\r\nnext\r\n");
    EXPECT_EQ(g.io.lineCounter, 3);
    dir_.write("LF", "a\nb\nc");
    EXPECT_EQ(show("LF"), "abc");
}

// A line end, a line feed or a Ctrl-Z at every place of a word the scan looks at,
// among bytes a byte away from them (and with bit 7 set) that are ordinary.
TEST_F(DisplayFileTest, StopsAreFoundWhereverTheyFall) {
    const std::string near = "\x0c\x0e\x8d\x0b\x8a\x19\x1b\x9a\x09\x1c";
    for (std::size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        std::string head, tail;
        for (std::size_t i = 0; i < at; ++i) head += near[i % near.size()];
        for (std::size_t i = at; i < 40; ++i) tail += near[(i * 3) % near.size()];
        dir_.write("CR", head + "\r" + tail + "\r\n");
        EXPECT_EQ(show("CR"), head + "\r\n" + tail + "\r\n");
        dir_.write("LF", head + "\n" + tail);
        EXPECT_EQ(show("LF"), head + tail);
        dir_.write("Z", head + "\x1a" + tail);
        EXPECT_EQ(show("Z"), head);
    }
}

TEST_F(DisplayFileTest, GraphicsVariantIsPreferred) {
    g.host.graphicsMode = true;
    dir_.write("VELCHAT", "plain\r\n");
    EXPECT_NE(show("VELCHAT").find("plain"), std::string::npos);
    dir_.write("VELCHATG", "ansi\r\n");
    EXPECT_NE(show("VELCHAT").find("ansi"), std::string::npos);
}

TEST_F(DisplayFileTest, ModesShapeTheLine) {
    dir_.write("S", ";semi\r\nkept;\r\n");
    EXPECT_EQ(show("S", MODE_SEMICOLON), " semi\r\nkept;\r\n");
    std::string numbered;
    for (int i = 0; i < 1000; ++i) numbered += "n\r\n";
    dir_.write("N", numbered);
    g.io.lineCounter = -30000;  // non-stop, or the count would reach the abort mark
    std::string out = show("N", MODE_NUMBERED);
    EXPECT_EQ(out.substr(0, 8), "  1: n\r\n");
    EXPECT_NE(out.find("\r\n999: n\r\n1000: n\r\n"), std::string::npos) << out.substr(out.size() - 40);
}

TEST_F(DisplayFileTest, ListingColoursUntilALineStartsWithEsc) {
    g.host.graphicsMode = true;
    const std::string entry = "QUORLA.ZIP      12345  12-22-26  Tutorial door";
    dir_.write("DIR", entry + "\r\n   continued\r\n\x1b[0mraw $FIRST$\r\n" + entry + "\r\n");
    std::string out = show("DIR", MODE_LISTING);
    EXPECT_NE(out.find("\x1b[1;35mQUORLA.ZIP   \x1b[1;31m   12345 \x1b[1;32m 12-22-26 \x1b[0;37m Tutorial door\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\x1b[1;37m   continued\r\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0mraw JOHN\r\n" + entry + "\r\n"), std::string::npos) << out;
}

TEST_F(DisplayFileTest, ArchiveReportDeletesBadArchivesAndStripsPaths) {
    dir_.write("BAD.ARC", "junk");
    dir_.write("R", "BAD.ARC is not an archive.\r\nC:\\UP\\GOOD.ARC ok, C:/X/Y.ZIP\r\n");
    g.host.pcbDat.callerLogPath = HeapString{};
    std::string out = show("R", MODE_ARCHIVE_REPORT);
    EXPECT_FALSE(dir_.exists("BAD.ARC"));
    EXPECT_EQ(out, "BAD.ARC is not an archive. \r\nGOOD.ARC ok  Y.ZIP \r\n");
}

TEST_F(DisplayFileTest, PagingAndStopping) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    dir_.write("P", text);
    setByte(g.host.user, users::pageLength, 23);
    g.io.lineCounter = 1;
    platform::keyboard().pushText("n\r");
    std::string out = show("P");
    EXPECT_NE(out.find("line 23\r\n"), std::string::npos);
    EXPECT_NE(out.find("More: (Enter) or (Y)es, (N)o, (NS)non-stop? "), std::string::npos);
    EXPECT_EQ(out.find("line 24"), std::string::npos);
    // The display stays aborted: the next file shows nothing at all.
    EXPECT_EQ(show("P"), "");
}

}  // namespace
