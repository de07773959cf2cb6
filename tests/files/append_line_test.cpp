#include "files/append_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "outside_lock.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/host/clock.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MICROS_PER_MS = 1000;
// Longer than any wait of the door's, on the host's clock: what stops a holder
// should a broken test never release it.
constexpr int HOLD_AT_MOST_MS = 20000;

class AppendLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEnvironment_ = platform::environmentEntries();
        platform::environmentEntries().clear();
        freshMachine();
    }
    void TearDown() override {
        platform::setClock(nullptr);
        freshMachine();
        platform::environmentEntries() = savedEnvironment_;
    }

    // The DOS error line for a file of the scratch directory, as the host spells it.
    static std::string errorLine(const std::string& text, const std::string& hostName) {
        return "DOS error [" + text + "] on " + fs::current_path().string() + "/" + hostName;
    }

    TempWorkDir dir;

private:
    std::vector<std::string> savedEnvironment_;
};

TEST_F(AppendLineTest, TheLineAndCrLfGoAtTheEndOverATrailingCtrlZ) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        std::string line;
        std::string after;
    };
    const Case cases[] = {
        {"a file that is not there", nullptr, "first", "first\r\n"},
        {"after the last line", "first\r\n", "second", "first\r\nsecond\r\n"},
        {"over a trailing Ctrl-Z", "first\r\n\x1a", "second", "first\r\nsecond\r\n"},
        {"an empty line", "first\r\n", "", "first\r\n\r\n"},
        {"a long line, cut", "", std::string(255, 'L') + "cut", std::string(255, 'L') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMachine();
        fs::remove(dir.file("wall.txt"));
        fs::remove(dir.file("WALL.TXT"));
        if (c.before) dir.write("wall.txt", c.before);
        EXPECT_TRUE(appendLineLocked("WALL.TXT", c.line));
        EXPECT_EQ(dir.read(c.before ? "wall.txt" : "WALL.TXT"), c.after);
        EXPECT_TRUE(screenLines().empty());
    }
    // The file is let go: another node locks it at once.
    EXPECT_FALSE(heldForOthers(dir.file("wall.txt"), 0, 0));
}

// A node that made the file between this one's open and its create: the create
// finds it there and the open that follows appends to it, emptying nothing.
TEST_F(AppendLineTest, AFileAnotherNodeMadeMeanwhileIsOpenedNotEmptied) {
    dir.write("wall.txt", "theirs\r\n");
    platform::setOpenFault(platform::DOSERR_FILE_NOT_FOUND, 3);  // the three attempts of the first open
    EXPECT_TRUE(appendLineLocked("WALL.TXT", "mine"));
    EXPECT_EQ(dir.read("wall.txt"), "theirs\r\nmine\r\n");
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(AppendLineTest, AFileThatCannotBeWrittenGivesFalseAndTheDosErrorLine) {
    fs::create_directories(dir.file("Folder"));
    struct Case {
        const char* what;
        const char* name;
        void (*arrange)();
        std::string screen;
        const char* after;  // the file as the failure leaves it; nullptr: not there
    };
    const Case cases[] = {
        {"a folder", "FOLDER", [] {}, errorLine("access denied", "Folder"), nullptr},
        {"a missing folder", "NODIR\\WALL.TXT", [] {}, errorLine("dir not found", "NODIR/WALL.TXT"), nullptr},
        {"a read-only node", "WALL.TXT", [] { platform::setWriteProtected(true); },
         errorLine("access denied", "wall.txt"), "first\r\n"},
        {"a write fault", "WALL.TXT", [] { platform::setDiskWriteFault(platform::DOSERR_WRITE_FAULT); },
         errorLine("29", "wall.txt"), "first\r\n"},
        {"a full disk, nothing taken", "WALL.TXT", [] { platform::setDiskSpace(0); }, errorLine("29", "wall.txt"),
         "first\r\n"},
        // Half a line would have the next node's line run on from it.
        {"a full disk, part taken", "WALL.TXT", [] { platform::setDiskSpace(4); }, errorLine("29", "wall.txt"),
         "first\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMachine();
        dir.write("wall.txt", "first\r\n");
        c.arrange();
        EXPECT_FALSE(appendLineLocked(c.name, "second"));
        EXPECT_EQ(screenLines(), std::vector<std::string>{c.screen});
        if (c.after) {
            EXPECT_EQ(dir.read("wall.txt"), c.after);
        }
        EXPECT_FALSE(heldForOthers(dir.file("wall.txt"), 0, 0));
    }
}

// Given up after 10 seconds on the clock, with the lock violation named; no real
// second passes on the test's clock. A wait across midnight is 10 seconds too.
TEST_F(AppendLineTest, AFileLockedLongerThanTenSecondsGivesFalse) {
    for (const platform::DateTime from : {platform::DateTime{2024, 3, 15, 12, 0, 0, 0},
                                          platform::DateTime{2024, 3, 15, 23, 59, 55, 0}}) {
        SCOPED_TRACE(from.hour);
        freshMachine();
        dir.write("wall.txt", "first\r\n");
        platform::VirtualClock& clock = platform::useVirtualClock(from);
        OutsideLock other(dir.file("wall.txt"), 0, 0, HOLD_AT_MOST_MS);
        const std::int64_t start = clock.nowMicros();
        EXPECT_FALSE(appendLineLocked("WALL.TXT", "second"));
        const std::int64_t waited = clock.nowMicros() - start;
        EXPECT_GE(waited, 10000 * MICROS_PER_MS);
        EXPECT_LT(waited, 10100 * MICROS_PER_MS);
        EXPECT_EQ(screenLines(), std::vector<std::string>{errorLine("33", "wall.txt")});
        other.release();
        EXPECT_EQ(dir.read("wall.txt"), "first\r\n");
    }
}

// Asked again every 50 ms (each wait ends at the clock's next tick): the line goes
// in at the first ask after the other node lets go, whenever in the 50 ms that is.
TEST_F(AppendLineTest, ALockHeldForAMomentIsWaitedFor) {
    for (const std::int64_t heldMs : {1220, 1245, 1270, 1295, 1320, 1345, 1370, 1395}) {
        SCOPED_TRACE(heldMs);
        freshMachine();
        dir.write("wall.txt", "first\r\n");
        platform::VirtualClock& clock = platform::useVirtualClock();
        const std::int64_t start = clock.nowMicros();
        OutsideLock other(dir.file("wall.txt"), 0, 0, HOLD_AT_MOST_MS);
        clock.onAdvance([&](std::int64_t now) {
            if (now - start >= heldMs * MICROS_PER_MS) other.release();
        });
        EXPECT_TRUE(appendLineLocked("WALL.TXT", "second"));
        const std::int64_t waited = clock.nowMicros() - start;
        EXPECT_GE(waited, heldMs * MICROS_PER_MS);
        EXPECT_LE(waited, (heldMs + 60) * MICROS_PER_MS);
        EXPECT_EQ(dir.read("wall.txt"), "first\r\nsecond\r\n");
        EXPECT_TRUE(screenLines().empty());
    }
}

// Nodes appending at the same moment, from a file none of them found: every line
// goes in once and whole.
TEST_F(AppendLineTest, ManyNodesAppendingAtOnceLoseAndSplitNothing) {
    constexpr int NODES = 16;
    constexpr int LINES_EACH = 25;
    auto lineOf = [](int node, int n) {
        // Lengths from 20 to about 250 bytes, so that lines of several nodes would
        // overlap if two were written at one place.
        return "node " + std::to_string(node) + " line " + std::to_string(n) + " " +
               std::string(static_cast<std::size_t>(10 + (node * 37 + n * 11) % 230), static_cast<char>('a' + node));
    };
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> nodes;
    for (int node = 0; node < NODES; ++node) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) != 0) ::_exit(3);  // all at once, when the pipe closes
            int failures = 0;
            for (int n = 0; n < LINES_EACH; ++n) failures += appendLineLocked("WALL.TXT", lineOf(node, n)) ? 0 : 1;
            ::_exit(failures == 0 ? 0 : 1);
        }
        nodes.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : nodes) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a node did not get all its lines in";
    }
    std::multiset<std::string> expected;
    for (int node = 0; node < NODES; ++node)
        for (int n = 0; n < LINES_EACH; ++n) expected.insert(lineOf(node, n));
    const std::string text = dir.read("WALL.TXT");
    std::multiset<std::string> found;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        found.insert(text.substr(from, end - from));
    EXPECT_EQ(from, text.size()) << "the file does not end with a whole line";
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected);
}

}  // namespace
