#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/ansi_driver.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/machine/screen.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace std::string_view_literals;

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEnvironment_ = environmentEntries();
        environmentEntries().clear();
        resetMachine();
    }
    void TearDown() override {
        resetMachine();
        environmentEntries() = savedEnvironment_;
    }

    void environment(std::vector<std::string> entries) { environmentEntries() = std::move(entries); }
    void driveC() { environment({"VELDRIVE_C=" + dir.path()}); }
    void makeDir(const std::string& name) const { fs::create_directories(dir.file(name)); }

    static std::uint16_t openOrFail(std::string_view name, std::uint8_t mode) {
        const DosResult r = dosOpenHandle(name, mode);
        EXPECT_TRUE(r.ok) << name << " error " << r.error;
        return static_cast<std::uint16_t>(r.value);
    }
    static std::uint16_t createOrFail(std::string_view name) {
        const DosResult r = dosCreateHandle(name, 0);
        EXPECT_TRUE(r.ok) << name << " error " << r.error;
        return static_cast<std::uint16_t>(r.value);
    }
    static DosResult write(std::uint16_t handle, std::string_view bytes) {
        return dosWriteHandle(handle, bytesOf(bytes));
    }
    static std::string readAll(std::uint16_t handle, std::uint16_t max = 1024) {
        std::string bytes(max, '\0');
        const DosResult r = dosReadHandle(handle, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), max));
        EXPECT_TRUE(r.ok);
        bytes.resize(r.ok ? r.value : 0);
        return bytes;
    }

    TempWorkDir dir;

private:
    std::vector<std::string> savedEnvironment_;
};

// --- Names -----------------------------------------------------------------

class DosPathTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        makeDir("pcb");
        makeDir("Door/Cfg");
        dir.write("pcb/Users", "U");
        dir.write("Door/Tut11g", "T");
    }
};

TEST_F(DosPathTest, DriveCMapsThroughVeldriveAndComponentsIgnoreCase) {
    driveC();
    const std::string root = dir.path();
    struct Case {
        std::string_view dosName;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\PCB\\USERS"sv, root + "/pcb/Users"},
        {"c:\\pcb\\users"sv, root + "/pcb/Users"},
        {"C:/Pcb/uSeRs"sv, root + "/pcb/Users"},
        {"\\PCB\\USERS"sv, root + "/pcb/Users"},  // the root of the current drive
        {"PCB\\USERS"sv, "pcb/Users"},            // relative to the current directory
        {"C:PCB\\USERS"sv, "pcb/Users"},          // the current drive's current directory
        {"C:\\DOOR\\CFG\\"sv, root + "/Door/Cfg/"},
        {"C:\\PCB\\NEWFILE.Txt"sv, root + "/pcb/NEWFILE.Txt"},  // a new name keeps its case
        {"C:\\NODIR\\Sub\\X"sv, root + "/NODIR/Sub/X"},
        {"C:\\PCB\\..\\..\\..\\DOOR\\TUT11G"sv, root + "/Door/Tut11g"},  // no climbing above the root
        {"C:\\"sv, root},
        {"C:\\PCB\\USERS\0junk"sv, root + "/pcb/Users"},  // DOS names end at the first NUL
    };
    for (const Case& c : cases) EXPECT_EQ(hostPathOf(c.dosName), c.host) << c.dosName;
}

TEST_F(DosPathTest, WithoutVeldriveDriveCIsTheHostRootAndOtherDrivesDoNotExist) {
    std::string upper = dir.path();
    for (char& ch : upper) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(hostPathOf("C:\\"), "/");
    EXPECT_EQ(hostPathOf("C:" + upper + "\\PCB\\USERS"), dir.path() + "/pcb/Users");
    EXPECT_EQ(hostPathOf("D:\\PCB"), "");

    const DosResult r = dosOpenHandle("D:\\PCB\\USERS", DOS_ACCESS_READ);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosPathTest, OtherDrivesMapThroughTheirOwnVariables) {
    environment({"VELDRIVE_C=" + dir.path(), "VELDRIVE_D=" + dir.file("Door")});
    EXPECT_EQ(hostPathOf("D:\\TUT11G"), dir.path() + "/Door/Tut11g");
    EXPECT_EQ(hostPathOf("d:cfg"), dir.path() + "/Door/Cfg");  // not the current drive: its root
    EXPECT_EQ(hostPathOf("E:\\X"), "");
}

// The way back: the DOS name a tool writes for a host path is one that maps to it.
TEST_F(DosPathTest, HostPathsGetTheDosNameOfTheDriveThatHoldsThemMostClosely) {
    const std::string root = dir.path();
    std::string asDos = root;
    for (char& ch : asDos) if (ch == '/') ch = '\\';
    EXPECT_EQ(dosNameOf(root + "/pcb/Users"), "C:" + asDos + "\\pcb\\Users");  // C: is the host's "/"
    EXPECT_EQ(dosNameOf("/"), "C:\\");
    EXPECT_EQ(dosNameOf("pcb/Users"), "");  // only absolute paths have one

    environment({"VELDRIVE_C=" + root, "VELDRIVE_D=" + dir.file("Door")});
    struct Case {
        std::string host;
        std::string dos;
        std::string back;  // where the DOS name leads
    };
    const Case cases[] = {
        {root + "/pcb/Users", "C:\\pcb\\Users", root + "/pcb/Users"},
        {root + "/Door/Cfg/", "D:\\Cfg", root + "/Door/Cfg"},
        {root + "/Door", "D:\\", root + "/Door"},
        {root, "C:\\", root},
        {"/elsewhere/USERS", "", ""},  // below no drive's root: none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dosNameOf(c.host), c.dos) << c.host;
        if (!c.dos.empty()) {
            EXPECT_EQ(hostPathOf(c.dos), c.back) << c.host;
        }
    }
}

TEST_F(DosPathTest, ANameIsSpelledAsItExistsInTheDirectory) {
    dir.write("pcb/pcboard.sys", "lower");
    EXPECT_EQ(hostSpellingIn(dir.file("pcb"), "PCBOARD.SYS"), "pcboard.sys");
    EXPECT_EQ(hostSpellingIn(dir.file("pcb"), "USERS"), "Users");
    EXPECT_EQ(hostSpellingIn(dir.file("pcb"), "PCBOARD.DAT"), "PCBOARD.DAT");  // none: as given
    dir.write("pcb/PCBOARD.SYS", "upper");
    EXPECT_EQ(hostSpellingIn(dir.file("pcb"), "PCBOARD.SYS"), "PCBOARD.SYS");  // the exact one first
    EXPECT_EQ(hostSpellingIn(dir.file("pcb"), "Pcboard.Sys"), "PCBOARD.SYS");  // then the same of two each time
}

// A message names a host file in one style, the host's, from the root: whatever
// mix of DOS and host spelling the name came in (a SYSTEM_DIR given as a host path
// and joined to a file name with "\\", a drive letter, a name relative to here).
TEST_F(DosPathTest, MessagesNameTheHostFileFromTheRoot) {
    const std::string here = fs::current_path().string();
    const std::string root = dir.path();
    environment({"VELDRIVE_C=" + root, "VELLPT1=" + dir.file("printer.out")});
    struct Case {
        std::string dosName;
        std::string shown;
    };
    const Case cases[] = {
        {"PCB\\USERS", here + "/pcb/Users"},
        {"C:\\PCB\\USERS", root + "/pcb/Users"},
        {"pcb\\NEWFILE", here + "/pcb/NEWFILE"},
        {"NODIR\\NEW.TXT", here + "/NODIR/NEW.TXT"},
        {"LPT1", dir.file("printer.out")},  // a printer: the file behind it
        {"LPT2", "LPT2"},                    // none behind it: the device's name
        {"NUL", "NUL"},
        {"D:\\PCB\\USERS", "D:\\PCB\\USERS"},  // a drive that is not mapped reaches no host file
    };
    for (const Case& c : cases) EXPECT_EQ(hostFileNameOf(c.dosName), c.shown) << c.dosName;

    environment({});  // C: is the host's root: a host path joined the DOS way reads as a host path
    EXPECT_EQ(hostFileNameOf(root + "\\PCB\\USERS"), root + "/pcb/Users");
    EXPECT_EQ(hostFileNameOf(root + "/pcb\\Users"), root + "/pcb/Users");
}

TEST_F(DosPathTest, CurrentDirectoryShowsAsDosShowsIt) {
    EXPECT_EQ(dosCurrentDirectory(), "C:" + [&] {
        std::string p = dir.path();
        for (char& ch : p) if (ch == '/') ch = '\\';
        return p;
    }());

    environment({"VELDRIVE_C=" + dir.path(), "VELDRIVE_D=" + dir.file("Door")});
    EXPECT_EQ(dosCurrentDirectory(), "C:\\");
    ASSERT_TRUE(dosChangeDirectory("\\PCB").ok);
    EXPECT_EQ(fs::current_path(), fs::path(dir.file("pcb")));
    EXPECT_EQ(dosCurrentDirectory(), "C:\\pcb");
    ASSERT_TRUE(dosChangeDirectory("D:\\CFG").ok);
    EXPECT_EQ(dosCurrentDirectory(), "D:\\Cfg");
    ASSERT_TRUE(dosChangeDirectory("C:\\").ok);
    EXPECT_EQ(fs::current_path(), fs::path(dir.path()));

    EXPECT_EQ(dosChangeDirectory("C:\\MISSING").error, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dosChangeDirectory("C:\\PCB\\USERS").error, DOSERR_PATH_NOT_FOUND);  // a file
    EXPECT_EQ(dosChangeDirectory("Q:\\").error, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(fs::current_path(), fs::path(dir.path()));
}

// --- Error codes -------------------------------------------------------------

TEST_F(DosTest, HostErrorsBecomeDosCodes) {
    struct Case {
        int hostErrno;
        std::uint16_t code;
    };
    const Case cases[] = {
        {ENOENT, DOSERR_FILE_NOT_FOUND},      {ENOTDIR, DOSERR_PATH_NOT_FOUND},
        {EMFILE, DOSERR_TOO_MANY_OPEN_FILES}, {ENFILE, DOSERR_TOO_MANY_OPEN_FILES},
        {EACCES, DOSERR_ACCESS_DENIED},       {EPERM, DOSERR_ACCESS_DENIED},
        {EISDIR, DOSERR_ACCESS_DENIED},       {EBADF, DOSERR_INVALID_HANDLE},
        {ENOSPC, DOSERR_WRITE_FAULT},         {EIO, DOSERR_WRITE_FAULT},
        {EXDEV, DOSERR_NOT_SAME_DEVICE},      {EEXIST, DOSERR_FILE_EXISTS},
    };
    for (const Case& c : cases) EXPECT_EQ(dosErrorOf(c.hostErrno), c.code) << "errno " << c.hostErrno;
}

TEST_F(DosTest, FailedServicesAnswerWithTheCodeDosWould) {
    makeDir("Sub");
    dir.write("file", "x");
    struct Case {
        const char* what;
        DosResult result;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"open missing file", dosOpenHandle("NOFILE", DOS_ACCESS_READ), DOSERR_FILE_NOT_FOUND},
        {"open in missing dir", dosOpenHandle("NODIR\\NOFILE", DOS_ACCESS_READ), DOSERR_PATH_NOT_FOUND},
        {"file used as a dir", dosOpenHandle("FILE\\X", DOS_ACCESS_READ), DOSERR_PATH_NOT_FOUND},
        {"open a directory", dosOpenHandle("SUB", DOS_ACCESS_READ), DOSERR_ACCESS_DENIED},
        {"access mode 3", dosOpenHandle("FILE", 3), DOSERR_INVALID_ACCESS},
        {"create in missing dir", dosCreateHandle("NODIR\\NEW", 0), DOSERR_PATH_NOT_FOUND},
        {"create over a dir", dosCreateHandle("SUB", 0), DOSERR_ACCESS_DENIED},
        {"erase missing file", dosEraseFile("NOFILE"), DOSERR_FILE_NOT_FOUND},
        {"erase in missing dir", dosEraseFile("NODIR\\X"), DOSERR_PATH_NOT_FOUND},
        {"erase a directory", dosEraseFile("SUB"), DOSERR_ACCESS_DENIED},
        {"close unused handle", dosCloseHandle(7), DOSERR_INVALID_HANDLE},
        {"close beyond the table", dosCloseHandle(0xFFFF), DOSERR_INVALID_HANDLE},
        {"seek unused handle", dosSeekHandle(9, 0, DOS_SEEK_SET), DOSERR_INVALID_HANDLE},
        {"seek method 3", dosSeekHandle(DOS_STDOUT, 0, 3), DOSERR_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.ok) << c.what;
        EXPECT_EQ(c.result.error, c.code) << c.what;
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(dosReadHandle(12, std::span(&byte, 1)).error, DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dosWriteHandle(12, std::span(&byte, 1)).error, DOSERR_INVALID_HANDLE);
    EXPECT_TRUE(dir.exists("file"));
}

// The DOS code says little (a folder and a file without permission are both "access
// denied"); the host's side of a refused open or create keeps the path it tried and
// the reason in words a sysop can act on.
TEST_F(DosTest, ARefusedOpenOrCreateKeepsTheHostPathAndWhy) {
    const std::string here = fs::current_path().string();
    makeDir("Sub");
    dir.write("file", "x");
    dir.write("locked", "x");
    ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    struct Case {
        const char* what;
        DosResult (*service)();
        std::string path;
        std::string cause;
    };
    std::vector<Case> cases = {
        {"a missing file", [] { return dosOpenHandle("NOFILE", DOS_ACCESS_READ); }, here + "/NOFILE", "no such file"},
        {"a missing folder", [] { return dosOpenHandle("NODIR\\NOFILE", DOS_ACCESS_READ); }, here + "/NODIR/NOFILE",
         "no such folder"},
        {"a file taken for a folder", [] { return dosOpenHandle("FILE\\X", DOS_ACCESS_READ); }, here + "/file/X",
         "no such folder"},
        {"a folder", [] { return dosOpenHandle("SUB", DOS_ACCESS_READ); }, here + "/Sub", "a folder, not a file"},
        {"a named pipe", [] { return dosOpenHandle("PIPE", DOS_ACCESS_READ); }, here + "/pipe", "not a file"},
        {"a folder created over", [] { return dosCreateHandle("SUB", 0); }, here + "/Sub", "a folder, not a file"},
        {"a create in a missing folder", [] { return dosCreateHandle("NODIR\\NEW", 0); }, here + "/NODIR/NEW",
         "no such folder"},
        {"a drive that is not mapped", [] { return dosOpenHandle("D:\\PCB\\USERS", DOS_ACCESS_READ); },
         "D:\\PCB\\USERS", "VELDRIVE_D is not set"},
        {"a read-only node",
         [] {
             setWriteProtected(true);
             return dosOpenHandle("FILE", DOS_ACCESS_READ_WRITE);
         },
         here + "/file", "read-only file system"},
        {"another program holding it",
         [] {
             setOpenFault(DOSERR_SHARING_VIOLATION, 1);
             return dosOpenHandle("FILE", DOS_ACCESS_READ);
         },
         here + "/file", "in use by another program"},
    };
    // Root reads a file of mode 0 all the same.
    if (::geteuid() != 0)
        cases.push_back({"no permission", [] { return dosOpenHandle("LOCKED", DOS_ACCESS_READ); }, here + "/locked",
                         "permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setWriteProtected(false);
        EXPECT_FALSE(c.service().ok);
        EXPECT_EQ(dosLastRefusal().path, c.path);
        EXPECT_EQ(dosLastRefusal().cause, c.cause);
    }
}

TEST_F(DosTest, AccessModeIsEnforcedPerHandle) {
    dir.write("data", "abc");
    const std::uint16_t readOnly = openOrFail("DATA", DOS_ACCESS_READ | DOS_SHARE_DENY_NONE);
    EXPECT_EQ(write(readOnly, "x").error, DOSERR_ACCESS_DENIED);
    const std::uint16_t writeOnly = openOrFail("DATA", DOS_ACCESS_WRITE | DOS_SHARE_DENY_NONE);
    std::uint8_t byte = 0;
    EXPECT_EQ(dosReadHandle(writeOnly, std::span(&byte, 1)).error, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(write(writeOnly, "X").value, 1u);
    EXPECT_EQ(readAll(readOnly), "Xbc");  // deny-none: both see one file
}

TEST_F(DosTest, HandleTableHoldsTwentyAndReusesTheLowestNumber) {
    std::vector<std::uint16_t> opened;
    for (;;) {
        const DosResult r = dosOpenHandle("NUL", DOS_ACCESS_WRITE);
        if (!r.ok) {
            EXPECT_EQ(r.error, DOSERR_TOO_MANY_OPEN_FILES);
            break;
        }
        opened.push_back(static_cast<std::uint16_t>(r.value));
        ASSERT_LT(opened.size(), 100u);
    }
    ASSERT_EQ(opened.size(), 15u);  // 5 to 19
    EXPECT_EQ(opened.front(), 5);
    EXPECT_EQ(opened.back(), 19);
    EXPECT_EQ(dosCreateHandle("NEW", 0).error, DOSERR_TOO_MANY_OPEN_FILES);
    EXPECT_FALSE(dir.exists("NEW"));  // refused before anything is created

    ASSERT_TRUE(dosCloseHandle(8).ok);
    EXPECT_EQ(createOrFail("NEW"), 8);
    resetDos();
    EXPECT_EQ(dosCloseHandle(8).error, DOSERR_INVALID_HANDLE);
    EXPECT_EQ(createOrFail("NEW"), 5);
}

// --- Reading, writing, seeking ------------------------------------------------

TEST_F(DosTest, CreateTruncatesAndSeekReturnsTheNewPosition) {
    dir.write("log.txt", "old contents that are long");
    const std::uint16_t h = createOrFail("LOG.TXT");
    EXPECT_EQ(dir.read("log.txt"), "");
    EXPECT_EQ(write(h, "hello world").value, 11u);
    EXPECT_EQ(dosSeekHandle(h, 0, DOS_SEEK_END).value, 11u);
    EXPECT_EQ(dosSeekHandle(h, -5, DOS_SEEK_CUR).value, 6u);
    EXPECT_EQ(readAll(h), "world");
    EXPECT_EQ(dosSeekHandle(h, 2, DOS_SEEK_SET).value, 2u);
    EXPECT_EQ(readAll(h, 3), "llo");
    EXPECT_EQ(dosSeekHandle(h, -1, DOS_SEEK_END).value, 10u);
    EXPECT_EQ(write(h, "D!").value, 2u);
    EXPECT_EQ(write(h, "").value, 0u);  // writes nothing, cuts nothing
    ASSERT_TRUE(dosCloseHandle(h).ok);
    EXPECT_EQ(dir.read("log.txt"), "hello worlD!");
    EXPECT_EQ(dosCloseHandle(h).error, DOSERR_INVALID_HANDLE);
}

// Create-new makes a file that is not there and never touches one that is: the one
// of two programs creating a file at once that comes second opens it instead.
TEST_F(DosTest, CreateNewMakesOnlyAFileThatIsNotThere) {
    dir.write("log.txt", "written by the other node");
    const DosResult taken = dosCreateNewHandle("LOG.TXT", 0);
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.error, DOSERR_FILE_EXISTS);
    EXPECT_EQ(dosExtendedError(), DOSERR_FILE_EXISTS);
    EXPECT_EQ(dir.read("log.txt"), "written by the other node");

    const DosResult made = dosCreateNewHandle("NEW.TXT", 0);
    ASSERT_TRUE(made.ok) << made.error;
    const auto h = static_cast<std::uint16_t>(made.value);
    EXPECT_EQ(write(h, "first").value, 5u);
    EXPECT_EQ(dosSeekHandle(h, 0, DOS_SEEK_SET).value, 0u);
    EXPECT_EQ(readAll(h), "first");  // opened for reading and writing, as 3Ch opens
    ASSERT_TRUE(dosCloseHandle(h).ok);
    EXPECT_EQ(dir.read("NEW.TXT"), "first");
    EXPECT_EQ(dosCreateNewHandle("NEW.TXT", 0).error, DOSERR_FILE_EXISTS);
}

// Reads that follow reads come from a host read ahead; a script of reads, seeks, and
// changes to the file through another handle and from outside must meet the same
// bytes, counts and positions as reading straight from the host does.
TEST_F(DosTest, ReadingAheadGivesWhatPlainReadsGive) {
    enum class Op { Read, Seek, OtherWrite, OtherTruncate, HostAppend, Reopen };
    struct Step {
        Op op;
        std::int32_t n = 0;  // bytes to read or append; seek offset; other handle's position
        std::uint8_t method = DOS_SEEK_SET;
    };
    constexpr std::size_t FILE_BYTES = 150000;
    const std::vector<Step> script{
        {Op::Read, 256}, {Op::Read, 256}, {Op::Read, 256},
        {Op::Seek, 0, DOS_SEEK_CUR}, {Op::Read, 256},
        {Op::Seek, -100, DOS_SEEK_CUR}, {Op::Read, 1000},
        {Op::Read, 0xFFFF}, {Op::Read, 0}, {Op::Read, 256},
        {Op::OtherWrite, 67800}, {Op::Read, 256}, {Op::Read, 256},  // a change inside what was read ahead
        {Op::Seek, 5, DOS_SEEK_SET}, {Op::Read, 1}, {Op::Read, 1}, {Op::Seek, 0, DOS_SEEK_CUR},
        {Op::Seek, 130000, DOS_SEEK_SET}, {Op::Read, 256}, {Op::Read, 256},
        {Op::OtherTruncate, 131000}, {Op::Read, 1000}, {Op::Read, 256}, {Op::Seek, 0, DOS_SEEK_CUR},
        {Op::HostAppend, 700}, {Op::Read, 256}, {Op::Read, 0xFFFF}, {Op::Read, 256},
        {Op::Seek, -10, DOS_SEEK_END}, {Op::Read, 256}, {Op::Read, 256}, {Op::Seek, -2000, DOS_SEEK_CUR},
        {Op::Seek, -5, DOS_SEEK_SET}, {Op::Read, 300}, {Op::Read, 300}, {Op::Seek, 0, DOS_SEEK_CUR},
        {Op::Reopen}, {Op::Read, 256}, {Op::Read, 256}, {Op::Read, 256}, {Op::Seek, 0, DOS_SEEK_CUR},
    };
    std::string contents(FILE_BYTES, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 251);

    const auto run = [&](bool readAhead) {
        setReadAhead(readAhead);
        dir.write("screen", contents);
        std::uint16_t reader = openOrFail("SCREEN", DOS_ACCESS_READ | DOS_SHARE_DENY_NONE);
        const std::uint16_t other = openOrFail("SCREEN", DOS_ACCESS_READ_WRITE | DOS_SHARE_DENY_NONE);
        std::vector<std::string> trace;
        for (const Step& s : script) {
            std::string bytes(static_cast<std::size_t>(s.op == Op::Read ? s.n : 0), '\0');
            DosResult r;
            switch (s.op) {
                case Op::Read:
                    r = dosReadHandle(reader, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
                    bytes.resize(r.ok ? r.value : 0);
                    break;
                case Op::Seek: r = dosSeekHandle(reader, s.n, s.method); break;
                case Op::OtherWrite:
                    dosSeekHandle(other, s.n, DOS_SEEK_SET);
                    r = write(other, "changed");
                    break;
                case Op::OtherTruncate:
                    dosSeekHandle(other, s.n, DOS_SEEK_SET);
                    r = dosTruncateHandle(other);
                    break;
                case Op::HostAppend: {
                    std::ofstream out(dir.file("screen"), std::ios::binary | std::ios::app);
                    out << std::string(static_cast<std::size_t>(s.n), 'A');
                    break;
                }
                case Op::Reopen:
                    dosCloseHandle(reader);
                    reader = openOrFail("SCREEN", DOS_ACCESS_READ | DOS_SHARE_DENY_NONE);
                    break;
            }
            trace.push_back(std::to_string(r.ok) + " " + std::to_string(r.error) + " " + std::to_string(r.value) +
                            " " + bytes);
        }
        dosCloseHandle(reader);
        dosCloseHandle(other);
        return trace;
    };
    const std::vector<std::string> plain = run(false);
    const std::vector<std::string> ahead = run(true);
    ASSERT_EQ(plain.size(), script.size());
    ASSERT_EQ(ahead.size(), script.size());
    for (std::size_t i = 0; i < script.size(); ++i) EXPECT_EQ(ahead[i], plain[i]) << "step " << i;
}

TEST_F(DosTest, ReadOnlyCreateAttributeMakesTheFileUnwritable) {
    const std::uint16_t h = dosCreateHandle("RO.DAT", DOS_ATTR_READ_ONLY).value;
    EXPECT_EQ(write(h, "still writable through this handle").value, 34u);
    dosCloseHandle(h);
    EXPECT_EQ(fs::status(dir.file("RO.DAT")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(dosCreateHandle("X", DOS_ATTR_DIRECTORY).error, DOSERR_ACCESS_DENIED);
}

TEST_F(DosTest, StandardOutputHandleWritesThroughTheAnsiDriver) {
    screen().reset();
    standardOutputDriver().reset();
    EXPECT_EQ(write(DOS_STDOUT, "Hi\r\nthere").value, 9u);
    EXPECT_EQ(screen().rowText(0).substr(0, 3), "Hi ");
    EXPECT_EQ(screen().rowText(1).substr(0, 6), "there ");
    std::uint8_t byte = 'x';
    EXPECT_EQ(dosReadHandle(DOS_STDIN, std::span(&byte, 1)).value, 0u);
}

// --- Devices ---------------------------------------------------------------------

TEST_F(DosTest, NulIsASinkInAnyDirectoryAndWithAnyExtension) {
    for (const char* name : {"NUL", "nul", "NUL.TXT", "C:\\WHEREVER\\NUL", "NUL:"}) {
        const DosResult r = dosOpenHandle(name, DOS_ACCESS_READ_WRITE);
        ASSERT_TRUE(r.ok) << name;
        const auto h = static_cast<std::uint16_t>(r.value);
        EXPECT_EQ(write(h, "gone").value, 4u) << name;
        EXPECT_EQ(readAll(h), "") << name;
        dosCloseHandle(h);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(dosEraseFile("NUL").error, DOSERR_ACCESS_DENIED);
}

TEST_F(DosTest, PrintersAppendToTheirHostPathsOrDoNotExist) {
    EXPECT_EQ(dosOpenHandle("LPT1", DOS_ACCESS_WRITE).error, DOSERR_FILE_NOT_FOUND);
    environment({"VELLPT1=" + dir.file("printer1"), "VELLPT2=" + dir.file("printer2")});
    dir.write("printer1", "earlier\r\n");
    for (const char* name : {"LPT1", "prn", "LPT2"}) {
        const DosResult r = dosOpenHandle(name, DOS_ACCESS_WRITE | DOS_SHARE_DENY_NONE);
        ASSERT_TRUE(r.ok) << name;
        const std::string line = std::string("    ") + name + "\r\n";
        EXPECT_EQ(write(static_cast<std::uint16_t>(r.value), line).value, line.size());
        dosCloseHandle(static_cast<std::uint16_t>(r.value));
    }
    EXPECT_EQ(dir.read("printer1"), "earlier\r\n    LPT1\r\n    prn\r\n");
    EXPECT_EQ(dir.read("printer2"), "    LPT2\r\n");
    EXPECT_EQ(dosOpenHandle("LPT3", DOS_ACCESS_WRITE).error, DOSERR_FILE_NOT_FOUND);
}

// --- Erase and rename ---------------------------------------------------------------

TEST_F(DosTest, EraseFindsTheNameWithoutRegardToCase) {
    dir.write("Event.Sys", "x");
    ASSERT_TRUE(dosEraseFile("EVENT.SYS").ok);
    EXPECT_FALSE(dir.exists("Event.Sys"));
}

TEST_F(DosTest, RenameNeverReplacesAnExistingFile) {
    dir.write("Event.Sys", "new event");
    dir.write("event.bat", "old batch");
    const DosResult r = dosRenameFile("EVENT.SYS", "EVENT.BAT");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dir.read("Event.Sys"), "new event");
    EXPECT_EQ(dir.read("event.bat"), "old batch");

    ASSERT_TRUE(dosRenameFile("event.sys", "EVENT.NEW").ok);
    EXPECT_FALSE(dir.exists("Event.Sys"));
    EXPECT_EQ(dir.read("EVENT.NEW"), "new event");

    EXPECT_EQ(dosRenameFile("MISSING", "OTHER").error, DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dosRenameFile("EVENT.NEW", "NODIR\\EVENT").error, DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(dir.exists("EVENT.NEW"));
}

// --- Find first -------------------------------------------------------------------------

class DosFindTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        dir.write("Users", "12345");
        dir.write(".hidden", "h");
        makeDir("Dir");
        makeDir(".hiddendir");
        dir.write("ro.txt", "r");
        chmod(dir.file("ro.txt").c_str(), 0444);
        dir.write("tut11", "1");
        dir.write("tut12g", "2");
        makeDir("Only/Sub");
    }
};

TEST_F(DosFindTest, AttributesDecideWhichEntriesCount) {
    constexpr std::uint8_t FILES = DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE;  // 21h
    struct Case {
        const char* name;
        std::uint8_t attr;
        bool found;
    };
    const Case cases[] = {
        {"USERS", FILES, true},
        {"RO.TXT", FILES, true},
        {"RO.TXT", 0, true},  // read-only and archive never keep a file out
        {"DIR", FILES, false},
        {"DIR", DOS_ATTR_DIRECTORY, true},
        {".HIDDEN", FILES, false},
        {".HIDDEN", FILES | DOS_ATTR_HIDDEN, true},
        {".HIDDENDIR", DOS_ATTR_DIRECTORY, false},
        {".HIDDENDIR", DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN, true},
        {"ONLY\\*", FILES, false},
        {"ONLY\\*", DOS_ATTR_DIRECTORY, true},
    };
    for (const Case& c : cases) {
        const DosResult r = dosFindFirst(c.name, c.attr);
        EXPECT_EQ(r.ok, c.found) << c.name << " attr " << int(c.attr);
        if (!c.found) {
            EXPECT_EQ(r.error, DOSERR_NO_MORE_FILES) << c.name;
        }
    }
    EXPECT_EQ(dosFindFirst("users", FILES).value, 5u);  // the size
}

TEST_F(DosFindTest, WildcardsMatchTheWholeNameWithoutRegardToCase) {
    constexpr std::uint8_t FILES = DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE;
    struct Case {
        const char* pattern;
        bool found;
    };
    const Case cases[] = {
        {"TUT1?", true},     {"TUT1?G", true},  {"tut1?g", true},  {"TUT2*", false},
        {"T*G", true},       {"*.TXT", true},   {"*.*", true},     {"USERS.*", true},
        {"U?ERS", true},     {"USER??S", false}, {"*S", true},      {"*X", false},
        {"R?.T?T", true},    {"TUT1", false},   {"*", true},       {"?", false},
        {"USERS?", true},  // as on DOS, a trailing "?" may stand for nothing
    };
    for (const Case& c : cases) EXPECT_EQ(dosFindFirst(c.pattern, FILES).ok, c.found) << c.pattern;
}

TEST_F(DosFindTest, DirectoryPartMustExist) {
    EXPECT_EQ(dosFindFirst("NODIR\\*.*", DOS_ATTR_ARCHIVE).error, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dosFindFirst("D*\\*.*", DOS_ATTR_ARCHIVE).error, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dosFindFirst("Q:\\*.*", DOS_ATTR_ARCHIVE).error, DOSERR_PATH_NOT_FOUND);
    driveC();
    EXPECT_TRUE(dosFindFirst("C:\\ONLY\\S?B", DOS_ATTR_DIRECTORY).ok);
}

// --- Test hooks ----------------------------------------------------------------------------

TEST_F(DosTest, DiskSpaceHookMakesDiskWritesComeUpShort) {
    const std::uint16_t h = createOrFail("OUT");
    setDiskSpace(10);
    DosResult r = write(h, "123456");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 6u);
    r = write(h, "789ABC");
    EXPECT_TRUE(r.ok);  // a full disk is a short count, as DOS reports it
    EXPECT_EQ(r.value, 4u);
    r = write(h, "more");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 0u);

    const std::uint16_t sink = openOrFail("NUL", DOS_ACCESS_WRITE);
    EXPECT_EQ(write(sink, "devices are not the disk").value, 24u);

    setDiskSpace(-1);
    EXPECT_EQ(write(h, "!").value, 1u);
    dosCloseHandle(h);
    EXPECT_EQ(dir.read("OUT"), "123456789A!");

    setDiskSpace(0);
    resetDos();
    const std::uint16_t again = createOrFail("OUT2");
    EXPECT_EQ(write(again, "free again").value, 10u);
}

// Only ordinary files are files: a named pipe with nobody at its other end, or a
// directory, is refused at once, never waited on or emptied.
TEST_F(DosTest, OnlyOrdinaryFilesOpen) {
    ASSERT_EQ(::mkfifo(dir.file("PIPE").c_str(), 0600), 0);
    makeDir("FOLDER");
    for (const char* name : {"PIPE", "FOLDER"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dosOpenHandle(name, DOS_ACCESS_READ | DOS_SHARE_DENY_NONE).error, DOSERR_ACCESS_DENIED);
        EXPECT_EQ(dosOpenHandle(name, DOS_ACCESS_READ_WRITE | DOS_SHARE_DENY_NONE).error, DOSERR_ACCESS_DENIED);
        EXPECT_EQ(dosCreateHandle(name, 0).error, DOSERR_ACCESS_DENIED);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("PIPE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // refused, not replaced
    dir.write("PLAIN", "abc");
    EXPECT_EQ(readAll(openOrFail("PLAIN", DOS_ACCESS_READ | DOS_SHARE_DENY_NONE)), "abc");
}

TEST_F(DosTest, LargestFreeBlockIsLargeUnlessATestSetsIt) {
    EXPECT_GE(dosLargestFreeBlock(), 61440u + 4096u);
    EXPECT_LE(dosLargestFreeBlock(), 640u * 1024u);
    setFreeMemoryForTests(5000);
    EXPECT_EQ(dosLargestFreeBlock(), 5000u);
    setFreeMemoryForTests(0);
    EXPECT_GE(dosLargestFreeBlock(), 61440u + 4096u);
    setFreeMemoryForTests(7000);
    resetDos();
    EXPECT_GE(dosLargestFreeBlock(), 61440u + 4096u);
}

}  // namespace
