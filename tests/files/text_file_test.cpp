#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "files/text_file.h"
#include "fresh_machine.h"
#include "local/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/dos/text_rec.h"
#include "run_error.h"
#include "screen_helpers.h"
#include "state/session_state.h"
#include "temp_dir.h"

namespace {

using platform::TextRec;


// Each test works in a scratch directory of its own, as the door does in its node's.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        freshMachine();
        initConsole();
    }
    void TearDown() override {
        freshMachine();
        EXPECT_EQ(chdir(saved_), 0);
    }

    std::vector<std::string> readLines(const char* name) {
        TextRec f;
        assignFile(f, name);
        platform::reset(f);
        std::vector<std::string> lines;
        while (!platform::eof(f) && lines.size() < 100) {
            PString<10> line;
            readLine(f, line);
            lines.push_back(line.str());
        }
        platform::close(f);
        return lines;
    }

    TempDir dir_;
    char saved_[PATH_MAX] = {};
};

TEST_F(TextFileTest, ReadsLinesUpToCtrlZOrTheEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        {"ctrl-z", std::string("one\r\n\x1a" "two\r\n"), {"one"}},
        {"no line end at the end", "one\r\ntwo", {"one", "two"}},
        {"overlong cut to ten", "0123456789ABCDEFGHIJ\r\nnext\r\n", {"0123456789", "next"}},
        {"empty", "", {}},
        {"only ctrl-z", "\x1a", {}},
    };
    for (const Case& c : cases) {
        dir_.write("IN.TXT", c.bytes);
        EXPECT_EQ(readLines("IN.TXT"), c.lines) << c.name;
    }
}

TEST_F(TextFileTest, LongTextFileCrossesManyBuffers) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    dir_.write("LONG.TXT", bytes);
    std::vector<std::string> lines = readLines("LONG.TXT");
    ASSERT_EQ(lines.size(), 100u);  // readLines stops at 100
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_EQ(lines[99], "line 99");
}

TEST_F(TextFileTest, WrittenTextReachesTheDiskWhenClosed) {
    TextRec f;
    assignFile(f, "OUT.TXT");
    platform::rewrite(f);
    platform::writeLine(f, "first");
    platform::write(f, "second");
    // Flushing a disk file does nothing: the text waits in the buffer.
    EXPECT_EQ(dir_.read("OUT.TXT"), "");
    platform::close(f);
    EXPECT_EQ(dir_.read("OUT.TXT"), "first\r\nsecond");
}

TEST_F(TextFileTest, AppendWritesInPlaceOfATrailingCtrlZ) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"trailing ctrl-z", std::string("old\r\n\x1a"), "old\r\nnew\r\n"},
        {"no ctrl-z", "old\r\n", "old\r\nnew\r\n"},
        {"empty file", "", "new\r\n"},
        {"past a 128-byte block", std::string(200, 'o') + "\x1a", std::string(200, 'o') + "new\r\n"},
    };
    for (const Case& c : cases) {
        dir_.write("LOG.TXT", c.before);
        TextRec f;
        assignFile(f, "LOG.TXT");
        platform::append(f);
        EXPECT_EQ(f.mode, platform::TextMode::Output) << c.name;
        platform::writeLine(f, "new");
        platform::close(f);
        EXPECT_EQ(dir_.read("LOG.TXT"), c.after) << c.name;
    }
}

TEST_F(TextFileTest, LongNameIsKeptWholeAndOpened) {
    const std::string given = dir_.makeDeepDirectory(3, 100) + "\\NOTES.TXT";  // 312 characters
    TextRec f;
    assignFile(f, given);
    EXPECT_EQ(g.host.lastFileName, given);
    EXPECT_EQ(f.nameView(), given);
    for (std::size_t i = given.size(); i < f.name.size(); ++i) ASSERT_EQ(f.name[i], '\0') << i;

    platform::rewrite(f);
    platform::writeLine(f, "x");
    platform::close(f);
    EXPECT_EQ(dir_.read(hostForm(given)), "x\r\n");
}

TEST_F(TextFileTest, NameBeyondTheHostsPathLimitIsCutThere) {
    TextRec f;
    assignFile(f, std::string(PathText::capacity + 20, 'N'));
    EXPECT_EQ(f.nameView(), std::string(PathText::capacity, 'N'));
    EXPECT_EQ(g.host.lastFileName, f.nameView());
    EXPECT_EQ(f.name.back(), '\0');
}

TEST_F(TextFileTest, EachTransferNamesItsOwnFile) {
    dir_.write("A.TXT", std::string(300, 'a') + "\r\n");
    TextRec a, b;
    assignFile(a, "A.TXT");
    platform::reset(a);
    assignFile(b, "B.TXT");
    EXPECT_EQ(g.host.lastFileName, "B.TXT");
    PString<255> line;
    readLine(a, line);
    EXPECT_EQ(g.host.lastFileName, "A.TXT");
    platform::rewrite(b);
    platform::close(a);
    EXPECT_EQ(g.host.lastFileName, "A.TXT");
    platform::close(b);
    EXPECT_EQ(g.host.lastFileName, "B.TXT");
}

TEST_F(TextFileTest, MissingFileAndDirectoryGiveTheirDosErrors) {
    struct Case {
        const char* name;
        const char* file;
        platform::TextOpen how;
        int error;
    };
    const Case cases[] = {
        {"read missing file", "MISSING.TXT", platform::TextOpen::Read, platform::DOSERR_FILE_NOT_FOUND},
        {"append missing file", "MISSING.TXT", platform::TextOpen::Append, platform::DOSERR_FILE_NOT_FOUND},
        {"read missing directory", "NODIR\\X.TXT", platform::TextOpen::Read, platform::DOSERR_PATH_NOT_FOUND},
        {"create in missing directory", "NODIR\\X.TXT", platform::TextOpen::Write,
         platform::DOSERR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        TextRec f;
        assignFile(f, c.file);
        int tried = c.how == platform::TextOpen::Read    ? platform::tryReset(f)
                    : c.how == platform::TextOpen::Write ? platform::tryRewrite(f)
                                                         : platform::tryAppend(f);
        EXPECT_EQ(tried, c.error) << c.name;
        EXPECT_EQ(f.mode, platform::TextMode::Closed) << c.name;
        EXPECT_EQ(runErrorOf([&] {
                      if (c.how == platform::TextOpen::Read) platform::reset(f);
                      else if (c.how == platform::TextOpen::Write) platform::rewrite(f);
                      else platform::append(f);
                  }),
                  c.error)
            << c.name;
    }
    EXPECT_FALSE(dir_.exists("MISSING.TXT"));
}

}  // namespace
