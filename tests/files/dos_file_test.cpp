#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "fresh_machine.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/host/clock.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"
#include "session/fatal_error.h"
#include "state/hooks.h"
#include "state/session_state.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEnvironment_ = platform::environmentEntries();
        platform::environmentEntries().clear();
        freshMachine();
    }
    void TearDown() override {
        freshMachine();
        platform::environmentEntries() = savedEnvironment_;
    }

    static std::string bytes(std::size_t count, char fill = 'a') { return std::string(count, fill); }
    // The current directory as the host names it: messages name files from the root.
    static std::string here() { return fs::current_path().string(); }
    // A text whose bytes differ from block to block, so a misplaced block shows.
    static std::string pattern(std::size_t count) {
        std::string s(count, '\0');
        for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 4096) % 26);
        return s;
    }

    TempWorkDir dir;

private:
    std::vector<std::string> savedEnvironment_;
};

// --- The DOS error line ---------------------------------------------------------

// The line names the host file the DOS name reaches: C: without VELDRIVE_C is the
// host's root.
TEST_F(DosFileTest, FailedServiceWritesOneLineNamingTheLastFile) {
    struct Case {
        std::uint16_t code;
        const char* line;
    };
    const Case cases[] = {
        {2, "DOS error [file not found] on /PCB/USERS"},
        {3, "DOS error [dir not found] on /PCB/USERS"},
        {4, "DOS error [too many open files] on /PCB/USERS"},
        {5, "DOS error [access denied] on /PCB/USERS"},
        {6, "DOS error [6] on /PCB/USERS"},
        {29, "DOS error [29] on /PCB/USERS"},
    };
    for (const Case& c : cases) {
        freshMachine();
        setLastFileName("C:\\PCB\\USERS");
        EXPECT_EQ(dosCallWithReport({false, c.code, 1234}), -1) << c.code;
        EXPECT_EQ(screenLines(), std::vector<std::string>{c.line}) << c.code;
    }
}

TEST_F(DosFileTest, SuccessfulServiceGivesItsValueSilently) {
    EXPECT_EQ(dosCallWithReport({true, 0, 1234}), 1234);
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, BadHandleIsReportedAsCodeSix) {
    dir.write("users", bytes(400));
    const std::int16_t h = dosOpen("USERS", platform::DOS_ACCESS_READ);
    ASSERT_GE(h, 0);
    dosClose(h);
    std::uint8_t buffer[16];
    EXPECT_EQ(dosRead(h, buffer), -1);
    EXPECT_EQ(dosWrite(-1, std::span(buffer, 1)), -1);
    const std::string users = here() + "/users";  // as the host spells it
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"DOS error [6] on " + users, "DOS error [6] on " + users}));
}

TEST_F(DosFileTest, OpenOfAMissingFileFailsSilently) {
    EXPECT_EQ(dosOpen("NOFILE.DAT", platform::DOS_ACCESS_READ_WRITE), -1);
    EXPECT_EQ(g.host.lastFileName, "NOFILE.DAT");
    EXPECT_TRUE(screenLines().empty());
    EXPECT_FALSE(dir.exists("NOFILE.DAT"));
}

// Another node holding the file: the open is tried three times, one right after
// the other, and given up silently after the third refusal. What refusals are left
// after it shows how many attempts it made.
TEST_F(DosFileTest, OpenTriesThreeTimesOnASharingViolation) {
    struct Case {
        int refusals;
        bool opened;
        int refusalsLeft;
    };
    const Case cases[] = {
        {1, true, 0},
        {2, true, 0},
        {3, false, 0},
        {4, false, 1},
    };
    dir.write("users", bytes(400));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refusals) + " refusals");
        freshMachine();
        platform::setOpenFault(platform::DOSERR_SHARING_VIOLATION, c.refusals);
        const std::int16_t h = dosOpen("USERS", platform::DOS_ACCESS_READ_WRITE);
        EXPECT_EQ(h != -1, c.opened);
        if (h != -1)
            dosClose(h);
        else
            EXPECT_EQ(platform::dosExtendedError(), platform::DOSERR_SHARING_VIOLATION);
        EXPECT_EQ(g.host.lastFileName, "USERS");
        EXPECT_TRUE(screenLines().empty());
        for (int left = 0; left < c.refusalsLeft; ++left)
            EXPECT_FALSE(platform::dosOpenHandle("USERS", platform::DOS_ACCESS_READ).ok);
        const platform::DosResult after = platform::dosOpenHandle("USERS", platform::DOS_ACCESS_READ);
        EXPECT_TRUE(after.ok) << "refusals left over";
        if (after.ok) platform::dosCloseHandle(static_cast<std::uint16_t>(after.value));
    }
}

TEST_F(DosFileTest, CreateInAMissingDirectoryReportsDirNotFound) {
    EXPECT_EQ(dosCreate("NODIR\\NEW.TXT"), -1);
    EXPECT_EQ(screenLines(), std::vector<std::string>{"DOS error [dir not found] on " + here() + "/NODIR/NEW.TXT"});
}

TEST_F(DosFileTest, CreateEmptiesAnExistingFile) {
    dir.write("Capture.Out", "old capture");
    const std::int16_t h = dosCreate("CAPTURE.OUT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, platform::bytesOf("new")), 3);
    EXPECT_EQ(dosWrite(h, platform::bytesOf("")), 0);
    dosClose(h);
    EXPECT_EQ(dir.read("Capture.Out"), "new");
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, LongPathIsCreatedOpenedAndErasedWhole) {
    const std::string name = dir.makeDeepDirectory(3, 100) + "\\LONG.DAT";  // 311 characters
    const std::int16_t h = dosCreate(name);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, platform::bytesOf("kept")), 4);
    dosClose(h);
    EXPECT_EQ(g.host.lastFileName, name);
    EXPECT_EQ(dir.read(hostForm(name)), "kept");

    g.host.lastFileName.clear();
    const std::int16_t again = dosOpen(name, platform::DOS_ACCESS_READ);
    EXPECT_GE(again, 0);
    dosClose(again);
    EXPECT_EQ(g.host.lastFileName, name);

    dosDelete(name);
    EXPECT_FALSE(dir.exists(hostForm(name)));
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, DosErrorLineNamesALongPathWhole) {
    const std::string name = std::string(100, 'q') + "\\" + std::string(100, 'r') + "\\" + std::string(100, 's') +
                             "\\NEW.TXT";  // the first directory is missing
    EXPECT_EQ(dosCreate(name), -1);
    EXPECT_EQ(g.host.lastFileName, name);
    std::string shown;  // the line wraps over several rows of the screen
    for (const std::string& line : screenLines()) shown += line;
    EXPECT_EQ(shown, "DOS error [dir not found] on " + here() + "/" + hostForm(name));
}

TEST_F(DosFileTest, SeekRecordFormsAnUnsignedProduct) {
    dir.write("users", pattern(400 * 3));
    const std::int16_t h = dosOpen("USERS", platform::DOS_ACCESS_READ_WRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(seekRecord(h, 2, 400, platform::DOS_SEEK_SET), 800);
    std::uint8_t record[4] = {};
    EXPECT_EQ(dosRead(h, record), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 4), pattern(804).substr(800));
    // 1000 x 400 is past a 16-bit product; it must not wrap.
    EXPECT_EQ(seekRecord(h, 1000, 400, platform::DOS_SEEK_SET), 400000);
    dosClose(h);
}

// --- Appending past a Ctrl-Z --------------------------------------------------------

TEST_F(DosFileTest, SeekAppendStandsOnATrailingCtrlZWithinTheLastBlock) {
    struct Case {
        const char* what;
        std::string contents;
        std::int32_t position;
    };
    std::string z299 = bytes(300);
    z299[299] = 26;
    std::string z260 = bytes(300);
    z260[260] = 26;
    std::string z200 = bytes(300);
    z200[200] = 26;  // before the last block: not looked at
    std::string z255 = bytes(256);
    z255[255] = 26;
    const Case cases[] = {
        {"empty", "", 0},
        {"300 bytes, no Ctrl-Z", bytes(300), 300},
        {"Ctrl-Z as byte 299", z299, 299},
        {"Ctrl-Z at 260", z260, 260},
        {"Ctrl-Z at 200", z200, 300},
        {"Ctrl-Z as the last byte of a block", z255, 255},
    };
    for (const Case& c : cases) {
        dir.write("caller", c.contents);
        const std::int16_t h = dosOpen("CALLER", platform::DOS_ACCESS_READ_WRITE);
        ASSERT_GE(h, 0) << c.what;
        seekAppend(h);
        EXPECT_EQ(dosSeek(h, 0, platform::DOS_SEEK_CUR), c.position) << c.what;
        EXPECT_EQ(dosWrite(h, platform::bytesOf("NEW")), 3);
        dosClose(h);
        const std::string after = dir.read("caller");
        EXPECT_EQ(after.substr(c.position, 3), "NEW") << c.what;
        EXPECT_EQ(after.substr(0, c.position), c.contents.substr(0, c.position)) << c.what;
    }
    EXPECT_TRUE(screenLines().empty());
}

// --- Copy and move ------------------------------------------------------------------------

TEST_F(DosFileTest, CopyOfExactlyOneBufferEndsWithAnEmptyRead) {
    const std::string data = pattern(61440);
    dir.write("src", data);
    EXPECT_TRUE(copyFile("SRC", "DST"));
    EXPECT_EQ(dir.read("DST"), data);
    EXPECT_EQ(dir.read("src"), data);
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, CopyOfSeveralBuffersKeepsEveryByteInOrder) {
    const std::string data = pattern(61440 * 2 + 123);
    dir.write("src", data);
    EXPECT_TRUE(copyFile("SRC", "DST"));
    EXPECT_EQ(dir.read("DST"), data);
}

TEST_F(DosFileTest, CopyBufferShrinksWithFreeMemoryAndNeedsFourKiB) {
    const std::string data = pattern(12345);
    dir.write("src", data);
    platform::setFreeMemoryForTests(4096 + 5000);  // a 5000-byte buffer
    EXPECT_TRUE(copyFile("SRC", "DST"));
    EXPECT_EQ(dir.read("DST"), data);

    platform::setFreeMemoryForTests(4096 + 4095);
    EXPECT_FALSE(copyFile("SRC", "DST2"));
    EXPECT_TRUE(dir.exists("DST2"));  // created, then left empty
    EXPECT_EQ(dir.read("DST2"), "");
    platform::setFreeMemoryForTests(3000);
    EXPECT_FALSE(copyFile("SRC", "DST3"));
    EXPECT_EQ(dir.read("DST3"), "");
    EXPECT_TRUE(screenLines().empty());

    // Both files were closed: every handle above the standard ones is free again.
    std::vector<std::int16_t> handles;
    for (int i = 0; i < 15; ++i) handles.push_back(dosOpen("NUL", platform::DOS_ACCESS_WRITE));
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
}

TEST_F(DosFileTest, CopyFromAMissingSourceCreatesNothing) {
    EXPECT_FALSE(copyFile("NOSUCH", "DST"));
    EXPECT_FALSE(dir.exists("DST"));
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, CopyOntoAFullDiskErasesThePartialFileAndSaysSoOnce) {
    const std::string data = pattern(100000);
    dir.write("src", data);
    platform::setDiskSpace(70000);
    EXPECT_FALSE(copyFile("SRC", "COPY.DAT"));
    EXPECT_FALSE(dir.exists("COPY.DAT"));
    EXPECT_EQ(screenLines(), std::vector<std::string>{"DISK FULL!  Copying to " + here() + "/COPY.DAT"});
    EXPECT_EQ(platform::screen().bellCount(), 1);
    EXPECT_EQ(dir.read("src"), data);
}

TEST_F(DosFileTest, MoveThatMustCopyOntoAFullDiskKeepsTheSource) {
    const std::string data = pattern(9000);
    dir.write("event.sys", data);
    dir.write("event.bat", "old");  // the rename is refused, so the move copies
    platform::setDiskSpace(5000);
    moveFile("EVENT.SYS", "EVENT.BAT");
    EXPECT_EQ(dir.read("event.sys"), data);
    EXPECT_FALSE(dir.exists("event.bat"));
    EXPECT_EQ(screenLines(), std::vector<std::string>{"DISK FULL!  Copying to " + here() + "/EVENT.BAT"});
}

TEST_F(DosFileTest, MoveOntoAnExistingFileCopiesOverItAndErasesTheSource) {
    dir.write("event.sys", "echo event\r\n");
    dir.write("event.bat", "echo old batch file that is longer\r\n");
    moveFile("EVENT.SYS", "EVENT.BAT");
    EXPECT_FALSE(dir.exists("event.sys"));
    EXPECT_EQ(dir.read("event.bat"), "echo event\r\n");
    EXPECT_TRUE(screenLines().empty());
}

TEST_F(DosFileTest, MoveByRenameRefreshesTheTimeStamp) {
    dir.write("event.sys", "echo event\r\n");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(dir.file("event.sys"), old);
    moveFile("EVENT.SYS", "EVENT.BAT");
    EXPECT_FALSE(dir.exists("event.sys"));
    ASSERT_TRUE(dir.exists("EVENT.BAT"));
    EXPECT_EQ(dir.read("EVENT.BAT"), "echo event\r\n");
    EXPECT_GT(fs::last_write_time(dir.file("EVENT.BAT")), old + std::chrono::hours(24));

    dir.write("empty", "");
    fs::last_write_time(dir.file("empty"), old);
    moveFile("EMPTY", "EMPTY.NEW");
    EXPECT_EQ(dir.read("EMPTY.NEW"), "");
    EXPECT_EQ(fs::last_write_time(dir.file("EMPTY.NEW")), old);
    EXPECT_TRUE(screenLines().empty());
}

// --- Required files -------------------------------------------------------------------------

// A required file that cannot be opened ends the door naming the host path tried and
// why: "Can't open: NOSUCH.CNF" says neither which folder nor what stood in the way.
TEST_F(DosFileTest, CannotOpenEndsTheDoorNamingTheHostPathAndWhy) {
    fs::create_directories("Folder");
    dir.write("pcb.dat", "x");
    dir.write("locked.cnf", "x");
    fs::permissions("locked.cnf", fs::perms::none);
    struct Case {
        const char* what;
        std::string name;
        void (*arrange)();
        std::string reason;
    };
    std::vector<Case> cases = {
        {"no such file", "NOSUCH.CNF", [] {}, "Can't open (no such file): " + here() + "/NOSUCH.CNF"},
        {"no such folder", "NODIR\\NOSUCH.CNF", [] {}, "Can't open (no such folder): " + here() + "/NODIR/NOSUCH.CNF"},
        {"a folder", "FOLDER", [] {}, "Can't open (a folder, not a file): " + here() + "/Folder"},
        {"descriptors used up", "PCB.DAT", [] { platform::setOpenFault(platform::DOSERR_TOO_MANY_OPEN_FILES, 3); },
         "Can't open (too many open files): " + here() + "/pcb.dat"},
        {"held by another program", "PCB.DAT", [] { platform::setOpenFault(platform::DOSERR_SHARING_VIOLATION, 3); },
         "Can't open (in use by another program): " + here() + "/pcb.dat"},
        {"a drive that is not mapped", "D:\\PCB\\PCBOARD.DAT", [] {},
         "Can't open (VELDRIVE_D is not set): D:\\PCB\\PCBOARD.DAT"},
    };
    // Root reads a file of mode 0 all the same.
    if (::geteuid() != 0)
        cases.push_back({"no permission", "LOCKED.CNF", [] {}, "Can't open (permission denied): " + here() + "/locked.cnf"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMachine();
        hooks.fatalError = fatalError;
        platform::useVirtualClock(platform::DateTime{2024, 3, 15, 12, 0, 0, 0});
        fs::remove("$door.err");
        c.arrange();
        EXPECT_EQ(dosOpen(c.name, platform::DOS_ACCESS_READ), -1);
        testing::internal::CaptureStderr();
        int code = -1;
        try {
            cannotOpen();
        } catch (const platform::ProcessExit& e) {
            code = e.code;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        platform::setClock(nullptr);
        EXPECT_EQ(code, 99);
        const std::string doorErr = dir.read("$door.err");
        EXPECT_TRUE(doorErr.ends_with("\r\n Error: " + c.reason + "\r\n")) << doorErr;
        EXPECT_EQ(err, "Error: " + c.reason + "\n");
    }
    platform::resetRuntime();
}

}  // namespace
