// A door's own text files read line by line, as the toolkit reads its own: the same
// lines as the toolkit's readLine into a text of the same capacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_rig.h"
#include "files/text_file.h"
#include "fresh_machine.h"
#include "node_fixture.h"
#include "platform/dos/text_rec.h"
#include "temp_dir.h"
#include "velmar/files.h"

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { freshMachine(); }
    void TearDown() override { freshMachine(); }

    static std::vector<std::string> readAll(const char* name, int maximum) {
        velmar::TextFile f(name);
        std::vector<std::string> lines;
        while (!f.atEnd() && lines.size() < 100) lines.push_back(f.readLine(maximum));
        return lines;
    }

    // The toolkit's own reading of the same file into PString<N>.
    template <std::size_t N>
    static std::vector<std::string> readAllAsTheToolkit(const char* name) {
        platform::TextRec f;
        assignFile(f, name);
        platform::reset(f);
        std::vector<std::string> lines;
        while (!platform::eof(f) && lines.size() < 100) {
            PString<N> line;
            ::readLine(f, line);
            lines.push_back(line.str());
        }
        platform::close(f);
        return lines;
    }

    TempWorkDir dir_;
};

const struct {
    const char* what;
    std::string bytes;
} FILES[] = {
    {"CR LF lines", "one\r\ntwo\r\n"},
    {"a Ctrl-Z ends the text", std::string("code\r\ntitle\r\n\x1a" "after\r\n")},
    {"lone CR and LF", "a\rb\nc\r\n"},
    {"no line end at the end", "one\r\ntwo"},
    {"overlong lines", std::string(300, 'x') + "\r\nABCDEFGHIJ\r\n" + std::string(80, 'y') + "\r\nz"},
    {"empty lines", "\r\n\r\nlast\r\n"},
    {"empty", ""},
    {"only Ctrl-Z", "\x1a"},
};

}  // namespace

TEST_F(TextFileTest, ReadsAsTheToolkitReadsIntoTheSameCapacity) {
    for (const auto& c : FILES) {
        SCOPED_TRACE(c.what);
        dir_.write("IN.TXT", c.bytes);
        EXPECT_EQ(readAll("IN.TXT", 1), readAllAsTheToolkit<1>("IN.TXT"));
        EXPECT_EQ(readAll("IN.TXT", 4), readAllAsTheToolkit<4>("IN.TXT"));
        EXPECT_EQ(readAll("IN.TXT", 70), readAllAsTheToolkit<70>("IN.TXT"));
        EXPECT_EQ(readAll("IN.TXT", 255), readAllAsTheToolkit<255>("IN.TXT"));
    }
}

TEST_F(TextFileTest, MaximumAtEndAndCtrlZ) {
    dir_.write("IN.TXT", std::string("ABCDEFG\r\nxy\r\n\x1a" "not read\r\n"));
    velmar::TextFile f("IN.TXT");
    EXPECT_FALSE(f.atEnd());
    EXPECT_EQ(f.readLine(4), "ABCD");  // the rest of the line passed over
    EXPECT_FALSE(f.atEnd());
    EXPECT_EQ(f.readLine(), "xy");
    EXPECT_TRUE(f.atEnd());  // at the Ctrl-Z
    EXPECT_EQ(f.readLine(), "");
    EXPECT_TRUE(f.atEnd());
}

TEST_F(TextFileTest, AMaximumOutsideOneTo255IsTakenAsTheNearest) {
    dir_.write("IN.TXT", std::string(300, 'x') + "\r\n" + "abc\r\n");
    velmar::TextFile f("IN.TXT");
    EXPECT_EQ(f.readLine(1000), std::string(255, 'x'));
    EXPECT_EQ(f.readLine(0), "a");
}

TEST_F(TextFileTest, CanReadFileOnlyForAFileThatOpens) {
    dir_.write("THERE.TXT", "x\r\n");
    EXPECT_TRUE(velmar::canReadFile("THERE.TXT"));
    EXPECT_TRUE(velmar::canReadFile("there.txt"));  // DOS names, whatever the case
    EXPECT_FALSE(velmar::canReadFile("MISSING.TXT"));
}

namespace {
void openMissing() { velmar::TextFile f("MISSING.TXT"); }
}  // namespace

// A door's own file is required: one that is not there ends the call on the fatal path.
TEST(TextFileInADoor, AMissingFileIsFatal) {
    DoorRig rig;
    rig.writeFile("DOOR.CNF", dosLines({"Local display"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText());
    rig.writeFile("PCB/USERS", userRecordBytes("SYSOP"));
    EXPECT_EQ(rig.run({"DOOR.CNF", "PCB", "LOCAL"}, openMissing), 99);
    const std::string err = rig.readFile("$door.err");
    EXPECT_NE(err.find(" Runtime error: ERR=2 PC="), std::string::npos) << err;
}
