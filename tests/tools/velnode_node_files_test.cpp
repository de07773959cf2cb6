// The node on disk: the names velnode writes are the ones the door opens, the
// caller's USERS record is made once and kept, under a lock, and a node prepared
// from a drop file reads in the door as the drop file says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "hostfiles/host_fixture.h"
#include "hostfiles/pcbdat.h"
#include "hostfiles/pcbsys.h"
#include "hostfiles/users.h"
#include "io/call_time.h"
#include "pcbrec/record_text.h"
#include "platform/dos/process.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "temp_dir.h"
#include "util/byte_fields.h"
#include "velnode/caller_records.h"
#include "velnode/node_files.h"
#include "velnode/pcbdat_template.h"

namespace {

DropFile caller(std::uint16_t number, const char* name = "Pat Lindqvist", std::uint8_t security = 30) {
    DropFile d;
    d.line = CallerLine::HANDLE;
    d.handle = 7;
    d.connectSpeed = "115K";
    d.userNumber = number;
    d.realName = name;
    d.securityLevel = security;
    d.minutesLeft = 87;
    d.graphicsCode = 'Y';
    return d;
}

std::string blankUser() {
    std::string rec(USERS_RECORD_SIZE, '\0');
    blankRecord(RecordKind::USERS, std::span(reinterpret_cast<std::uint8_t*>(rec.data()), rec.size()));
    return rec;
}

std::string madeUser(const DropFile& drop, const std::string& name) {
    UserRecord rec;
    makeUserRecord(rec, drop, name);
    return std::string(rec.begin(), rec.end());
}

std::string recordIn(const std::string& file, int number) {
    return file.substr(static_cast<std::size_t>(number - 1) * USERS_RECORD_SIZE, USERS_RECORD_SIZE);
}

std::span<std::uint8_t> bytes(std::string& s) { return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()}; }

class NodeFilesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::environmentEntries().clear(); }
    void TearDown() override { platform::environmentEntries().clear(); }

    bool keep(const DropFile& drop, const std::string& name, std::uint16_t& number) {
        return keepCallerRecord(dir.file("USERS"), drop, name, number, failure);
    }

    TempDir dir;
    Failure failure;
};

// ---- where the files are ----

TEST_F(NodeFilesTest, TheNodeIsTheDropFilesFolderWithTheSpellingsItAlreadyHas) {
    dir.write("door32.sys", "x");
    dir.write("users", "");
    dir.write("Pcboard.Dat", "");
    NodePaths paths;
    ASSERT_TRUE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {}, paths, failure)) << failure.message;
    EXPECT_EQ(paths.directory, dir.path());
    EXPECT_EQ(paths.users, dir.file("users"));
    EXPECT_EQ(paths.pcbDat, dir.file("Pcboard.Dat"));
    EXPECT_EQ(paths.pcbSys, dir.file("PCBOARD.SYS"));  // none yet: made in PCBoard's spelling
    EXPECT_EQ(paths.callerLog, dir.file("CALLER"));
    EXPECT_FALSE(paths.dropFileIsPcbSys);
    std::string dos = dir.path();
    for (char& c : dos) c = c == '/' ? '\\' : c;
    EXPECT_EQ(paths.directoryDos, "C:" + dos);
    EXPECT_EQ(paths.usersDos, "C:" + dos + "\\users");
    EXPECT_EQ(paths.callerLogDos, "C:" + dos + "\\CALLER");
}

TEST_F(NodeFilesTest, OptionsNameTheNodeAndTheSharedUsersFileRelativeToHere) {
    TempWorkDir here;
    std::filesystem::create_directories(here.file("node2"));
    std::filesystem::create_directories(here.file("shared"));
    std::filesystem::create_directories(here.file("in"));
    here.write("shared/Users", "");
    here.write("in/pcboard.sys", "");  // a drop file elsewhere is no node file
    NodePaths paths;
    ASSERT_TRUE(planNode("in/pcboard.sys", DropFormat::PCBOARD_SYS, {"node2", "shared/USERS", ""}, paths, failure))
        << failure.message;
    EXPECT_EQ(paths.directory, here.file("node2"));
    EXPECT_EQ(paths.users, here.file("shared/Users"));
    EXPECT_EQ(paths.pcbSys, here.file("node2/PCBOARD.SYS"));
    EXPECT_FALSE(paths.dropFileIsPcbSys);

    ASSERT_TRUE(planNode("in/pcboard.sys", DropFormat::PCBOARD_SYS, {}, paths, failure));
    EXPECT_TRUE(paths.dropFileIsPcbSys);
    EXPECT_EQ(paths.pcbSys, here.file("in/pcboard.sys"));
}

TEST_F(NodeFilesTest, ANodeThatCannotBeNamedIsRefused) {
    dir.write("door32.sys", "x");
    NodePaths paths;
    EXPECT_FALSE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {dir.file("missing"), "", ""}, paths,
                          failure));
    EXPECT_EQ(failure.subject, dir.file("missing"));
    EXPECT_FALSE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {dir.file("door32.sys"), "", ""}, paths,
                          failure));
    EXPECT_EQ(failure.message, "is not a directory");
    EXPECT_FALSE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {"", dir.file("none/USERS"), ""}, paths,
                          failure));
    EXPECT_EQ(failure.subject, dir.file("none"));

    // The door would not find a node below no drive; with --pcbdat no DOS name is written.
    platform::environmentEntries() = {"VELDRIVE_C=" + dir.file("elsewhere")};
    std::filesystem::create_directories(dir.file("elsewhere"));
    EXPECT_FALSE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {}, paths, failure));
    EXPECT_EQ(failure.message, "is below no DOS drive's root (see VELDRIVE_x)");
    EXPECT_TRUE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {"", "", dir.file("door32.sys")}, paths,
                         failure));
}

// ---- the caller's USERS record ----

TEST_F(NodeFilesTest, AFirstCallMakesTheRecordWithBlankOnesBeforeIt) {
    std::uint16_t number = 0;
    ASSERT_TRUE(keep(caller(3), "PAT LINDQVIST", number)) << failure.message;
    EXPECT_EQ(number, 3);
    const std::string file = dir.read("USERS");
    ASSERT_EQ(file.size(), 3 * USERS_RECORD_SIZE);
    EXPECT_EQ(recordIn(file, 1), blankUser());
    EXPECT_EQ(recordIn(file, 2), blankUser());
    EXPECT_EQ(recordIn(file, 3), madeUser(caller(3), "PAT LINDQVIST"));

    // A caller with a lower number fills in his own record and no other.
    ASSERT_TRUE(keep(caller(1, "Morgan Vale", 255), "MORGAN VALE", number));
    const std::string after = dir.read("USERS");
    EXPECT_EQ(recordIn(after, 1), madeUser(caller(1, "Morgan Vale", 255), "MORGAN VALE"));
    EXPECT_EQ(after.substr(USERS_RECORD_SIZE), file.substr(USERS_RECORD_SIZE));
}

TEST_F(NodeFilesTest, ALaterCallKeepsTheRecordWithTheDoorsWriteBack) {
    std::uint16_t number = 0;
    ASSERT_TRUE(keep(caller(2), "PAT LINDQVIST", number));
    std::string file = dir.read("USERS");
    std::string second = recordIn(file, 2);
    setWord(bytes(second), users::minutesToday, 14);  // what the door wrote back at the end of the call
    setText(bytes(second), users::lastTimeOn, "20:11");
    file.replace(USERS_RECORD_SIZE, USERS_RECORD_SIZE, second);
    dir.write("USERS", file);

    ASSERT_TRUE(keep(caller(2, "Pat Lindqvist", 40), "PAT L", number));
    setText(bytes(second), users::name, "PAT L");
    setByte(bytes(second), users::securityLevel, 40);
    EXPECT_EQ(dir.read("USERS"), file.replace(USERS_RECORD_SIZE, USERS_RECORD_SIZE, second));
}

TEST_F(NodeFilesTest, ABlankRecordInsideTheFileIsMadeInPlace) {
    dir.write("USERS", blankUser() + blankUser() + madeUser(caller(3), "THIRD"));
    std::uint16_t number = 0;
    ASSERT_TRUE(keep(caller(2), "PAT LINDQVIST", number));
    EXPECT_EQ(dir.read("USERS"), blankUser() + madeUser(caller(2), "PAT LINDQVIST") + madeUser(caller(3), "THIRD"));
}

TEST_F(NodeFilesTest, AUsersFileOfBrokenRecordsIsLeftAsItIs) {
    const std::string broken = blankUser() + std::string(600, 'x');
    dir.write("USERS", broken);
    std::uint16_t number = 0;
    EXPECT_FALSE(keep(caller(5), "PAT", number));
    EXPECT_EQ(failure.subject, dir.file("USERS"));
    EXPECT_EQ(failure.message, "is 1000 bytes, not a whole number of 400-byte records; left as it is");
    EXPECT_EQ(dir.read("USERS"), broken);
}

// An append cut short (velnode killed while it wrote blank records up to a high
// number) leaves part of a record at the end, which would refuse every later call:
// the next velnode cuts it off, says so, and goes on. Whole records stay as they are.
TEST_F(NodeFilesTest, HalfARecordLeftByAnInterruptedAppendIsCutOff) {
    const std::string whole = madeUser(caller(1, "Morgan Vale"), "MORGAN VALE") + blankUser();
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"inside a blank record", blankUser().substr(0, 150)},
        {"inside the caller's record", madeUser(caller(9), "NIGHT OWL").substr(0, 399)},
        {"one byte of it", madeUser(caller(9), "NIGHT OWL").substr(0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("USERS", whole + c.tail);
        std::uint16_t number = 0;
        std::string cutBack;
        ASSERT_TRUE(keepCallerRecord(dir.file("USERS"), caller(4), "PAT", number, failure, &cutBack))
            << failure.message;
        EXPECT_EQ(cutBack, "cut off the " + std::to_string(c.tail.size()) +
                               " bytes of a record that an interrupted call left half written; its 2 whole records "
                               "are kept");
        EXPECT_EQ(dir.read("USERS"), whole + blankUser() + madeUser(caller(4), "PAT"));

        cutBack.clear();  // a whole file: nothing to say
        ASSERT_TRUE(keepCallerRecord(dir.file("USERS"), caller(4), "PAT", number, failure, &cutBack));
        EXPECT_EQ(cutBack, "");
    }
}

// What no append writes is not cut: a file that is not whole records and does not
// end in part of one of velnode's is some other program's.
TEST_F(NodeFilesTest, AnEndThatNoAppendWroteIsLeftAsItIs) {
    std::string zeroPhone = madeUser(caller(9), "NIGHT OWL").substr(0, 70);
    zeroPhone[65] = '\0';  // a NUL in a text a caller's record holds
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zeros", std::string(1000, '\0')},
        {"a date where a blank record has blanks", blankUser() + madeUser(caller(2), "PAT").substr(0, 90) + "x"},
        {"a NUL in a text", blankUser() + zeroPhone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("USERS", c.bytes);
        std::uint16_t number = 0;
        std::string cutBack;
        EXPECT_FALSE(keepCallerRecord(dir.file("USERS"), caller(5), "PAT", number, failure, &cutBack));
        EXPECT_EQ(failure.message, "is " + std::to_string(c.bytes.size()) +
                                       " bytes, not a whole number of 400-byte records; left as it is");
        EXPECT_EQ(cutBack, "");
        EXPECT_EQ(dir.read("USERS"), c.bytes);
    }
}

// A disk that fills up during the append: what went in is cut back, so the file is
// whole records, as before the call. The disk is a file size limit in a child.
TEST_F(NodeFilesTest, AFailedAppendIsCutBackToTheOldEnd) {
    const std::string before = madeUser(caller(1), "MORGAN VALE") + madeUser(caller(2), "PAT");
    dir.write("USERS", before);
    const std::string path = dir.file("USERS");
    const std::string said = dir.file("said");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
        const rlimit limit{before.size() + 1000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        std::uint16_t number = 0;
        Failure f;
        const bool kept = keepCallerRecord(path, caller(10), "NIGHT OWL", number, f);
        std::ofstream(said) << f.message;
        ::_exit(kept ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.read("said"), "cannot write record 10: File too large; the file is as it was");
    EXPECT_EQ(dir.read("USERS"), before);
}

// DORINFOn.DEF names no user: his record is the one that holds his name, else the
// first blank one, else a new one at the end; never record 1, which a LOCAL session
// reads and writes as the sysop's, even in an empty file or where it holds his name.
// A drop file that numbers its user keeps the number, 1 too: the BBS's user 1, its
// sysop.
TEST_F(NodeFilesTest, ACallerWithoutAUserNumberNeverTakesTheSysopsRecord) {
    DropFile dorinfo = caller(1, "Robin Fields");
    dorinfo.userNumber.reset();
    const std::string robin = madeUser(dorinfo, "ROBIN FIELDS");
    const std::string sysop = madeUser(caller(1, "Morgan Vale"), "MORGAN VALE");
    const std::string pat = madeUser(caller(2), "PAT LINDQVIST");
    const struct {
        const char* what;
        std::string before;
        std::optional<std::uint16_t> userNumber;
        std::uint16_t record;
    } cases[] = {
        {"an empty file", "", std::nullopt, 2},
        {"the sysop's record alone", sysop, std::nullopt, 2},
        {"a blank record 1 alone", blankUser(), std::nullopt, 2},
        {"his name in record 1", robin, std::nullopt, 2},
        {"his record", sysop + robin + blankUser(), std::nullopt, 2},
        {"his record after a blank one", sysop + blankUser() + robin, std::nullopt, 3},
        {"the first blank record after 1", blankUser() + pat + blankUser() + blankUser(), std::nullopt, 3},
        {"no blank record", sysop + pat, std::nullopt, 3},
        {"user number 1 in an empty file", "", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("USERS", c.before);
        DropFile drop = dorinfo;
        drop.userNumber = c.userNumber;
        std::uint16_t number = 0;
        ASSERT_TRUE(keep(drop, "ROBIN FIELDS", number)) << failure.message;
        EXPECT_EQ(number, c.record);
        std::string expected = c.before;
        while (expected.size() < c.record * USERS_RECORD_SIZE) expected += blankUser();
        expected.replace((c.record - 1) * USERS_RECORD_SIZE, USERS_RECORD_SIZE, robin);
        EXPECT_EQ(dir.read("USERS"), expected);
    }
}

// The name field keeps 25 characters: a longer name is found again by what it keeps,
// also when the cut leaves a blank at its end, so the next call adds no record.
TEST_F(NodeFilesTest, ANameCutByTheFieldFindsItsRecordOnTheNextCall) {
    const char* names[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWX YZ",   // a blank where the field ends
        "ABCDEFGHIJKLMNOPQRSTUVW  YZ",   // two
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",    // cut inside a word
        "ABCDEFGHIJKLMNOPQRSTUVWXY",     // exactly the field
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        dir.write("USERS", madeUser(caller(1), "MORGAN VALE"));
        DropFile dorinfo = caller(1, name);
        dorinfo.userNumber.reset();
        std::uint16_t number = 0;
        ASSERT_TRUE(keep(dorinfo, name, number)) << failure.message;
        EXPECT_EQ(number, 2);
        ASSERT_TRUE(keep(dorinfo, name, number)) << failure.message;
        EXPECT_EQ(number, 2);
        EXPECT_EQ(dir.read("USERS").size(), 2 * USERS_RECORD_SIZE);
    }
}

// A waiter for a POSIX lock on the file, as the kernel lists it in /proc/locks.
bool someoneWaitsForALockOn(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> POSIX") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

TEST_F(NodeFilesTest, ARecordIsMadeOnlyUnderTheLockOnTheUsersFile) {
    const std::string path = dir.file("USERS");
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint16_t number = 0;
        Failure f;
        ::_exit(keepCallerRecord(path, caller(2), "PAT", number, f) ? 0 : 1);
    }
    // Bounded only so that a broken lock fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waiting = false;
    while (!(waiting = someoneWaitsForALockOn(path)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting) << "the record was made without waiting for the lock";
    EXPECT_EQ(dir.read("USERS").size(), 0u);

    ::close(held);  // lets the child go on
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(recordIn(dir.read("USERS"), 2), madeUser(caller(2), "PAT"));
}

// ---- PCBOARD.SYS and PCBOARD.DAT ----

TEST_F(NodeFilesTest, TheBbsPcbSysIsWrittenOverAndNoOtherSpellingStays) {
    const std::string tail(16, 'x');
    dir.write("pcboard.sys", std::string(128, 'b') + tail);
    dir.write("PCBOARD.SYS", std::string(128, 'o'));  // an old one, which the door would open first
    NodePaths paths;
    ASSERT_TRUE(planNode(dir.file("pcboard.sys"), DropFormat::PCBOARD_SYS, {}, paths, failure));
    const std::string image(128, 'n');
    ASSERT_TRUE(writeNodePcbSys(paths, std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
                                failure))
        << failure.message;
    EXPECT_EQ(dir.read("pcboard.sys"), image + tail);
    EXPECT_FALSE(dir.exists("PCBOARD.SYS"));
}

TEST_F(NodeFilesTest, ANodePcbSysIsExactlyTheRecord) {
    dir.write("door32.sys", "x");
    dir.write("Pcboard.sys", std::string(200, 'o'));  // a longer one from an earlier call
    NodePaths paths;
    ASSERT_TRUE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {}, paths, failure));
    const std::string image(128, 'n');
    ASSERT_TRUE(writeNodePcbSys(paths, std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
                                failure));
    EXPECT_EQ(dir.read("Pcboard.sys"), image);
}

TEST_F(NodeFilesTest, APcbDatOfTheSysopsIsCopiedAsItIs) {
    dir.write("door32.sys", "x");
    dir.write("mine.dat", "*** PCBoard Version 14.0 data file ***\r\nMy own\r\n\x1a");
    NodePaths paths;
    const NodeOptions options{"", "", dir.file("mine.dat")};
    ASSERT_TRUE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, options, paths, failure));
    ASSERT_TRUE(writePcbDat(paths, options, "unused", failure)) << failure.message;
    EXPECT_EQ(dir.read("PCBOARD.DAT"), dir.read("mine.dat"));

    // The node's own file named as the sysop's: nothing to copy, nothing lost.
    const NodeOptions own{"", "", dir.file("PCBOARD.DAT")};
    ASSERT_TRUE(writePcbDat(paths, own, "unused", failure)) << failure.message;
    EXPECT_EQ(dir.read("PCBOARD.DAT"), dir.read("mine.dat"));
}

// ---- the door on the node ----

class DoorOnNodeTest : public HostFilesTest {};

TEST_F(DoorOnNodeTest, TheDoorReadsTheCallerAsTheDropFileDescribesHim) {
    platform::environmentEntries().clear();
    dir.write("door32.sys", "x");
    DropFile drop = caller(42);
    drop.alias = "NightOwl";
    drop.pageLength = 24;
    drop.bbsName = "Skyline Relay BBS";
    const std::string name = callerName(drop, NameChoice::ALIAS);
    NodePaths paths;
    Failure failure;
    ASSERT_TRUE(planNode(dir.file("door32.sys"), DropFormat::DOOR32_SYS, {}, paths, failure)) << failure.message;
    std::uint16_t number = 0;
    const TemplateValues values{drop.bbsName, drop.sysopName, paths.directoryDos, paths.usersDos,
                                paths.callerLogDos, drop.node};
    const int logonMinute = static_cast<int>(secondsSinceMidnight()) / 60;
    ASSERT_TRUE(writePcbDat(paths, {}, pcbDatFromTemplate(values), failure) &&
                keepCallerRecord(paths.users, drop, name, number, failure) &&
                writeNodePcbSys(paths, nodePcbSys(drop, name, number, logonMinute), failure))
        << failure.message;

    // The door's own start-up readers, in their order.
    readPcbSys();
    readPcbDat();
    loadCallerRecord();
    EXPECT_FALSE(g.host.localCaller);
    EXPECT_TRUE(g.host.graphicsMode);
    EXPECT_EQ(g.host.callerFullName.view(), "NIGHTOWL");
    EXPECT_EQ(g.host.callerFirstName.view(), "NIGHTOWL");
    EXPECT_EQ(g.host.connectSpeedText.view(), "115K");
    EXPECT_EQ(g.host.pcbDat.sysopName.view(), DEFAULT_SYSOP_NAME);
    EXPECT_EQ(g.host.pcbDat.usersPath.view(), paths.usersDos);
    EXPECT_EQ(g.host.comPortIndex, 0);
    EXPECT_EQ(getByte(g.host.user, users::securityLevel), 30);
    EXPECT_EQ(getByte(g.host.user, users::pageLength), 24);
    EXPECT_EQ(getByte(g.host.user, users::lineEndPadding), 'N');
    EXPECT_EQ(minutesLeft(), 87);
    setTime(12, 30);
    EXPECT_EQ(minutesLeft(), 57);
}

}  // namespace
