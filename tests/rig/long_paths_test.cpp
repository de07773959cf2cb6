// Host paths longer than any DOS name, through the whole door: PCBoard's directory,
// the configuration file and the name in a fatal error run to a few hundred
// characters, and every file is still found, written and named where it is.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/dos/dos.h"
#include "remote_node.h"
#include "state/session_state.h"
#include "state/users_fields.h"

namespace {

constexpr std::size_t CALLER_LOG_RECORD = 64;

// PCBoard's directory as the BBS names it, "C:\" and three directories of 65
// characters (200 in all), with drive C: standing for the node directory; and
// the same directory as the host spells it from there.
struct LongSystemDirectory {
    std::string dos;
    std::string host;
};

LongSystemDirectory longSystemDirectory(DoorRig& rig) {
    const std::string deep = rig.node().makeDeepDirectory(3, 65);
    rig.setEnvironment({"VELDRIVE_C=" + rig.node().path()});
    return {"C:\\" + deep, hostForm(deep)};
}

// The remote node of the fixture, with PCBOARD.DAT naming USERS, the caller log
// and the closing file in that directory.
void writeLongNode(DoorRig& rig, const LongSystemDirectory& dir, std::map<int, std::string> pcbDat = {}) {
    pcbDat[29] = dir.dos + "\\USERS";
    pcbDat[30] = dir.dos + "\\CALLER";
    pcbDat[47] = dir.dos + "\\GOODBYE";
    rig.writeFile("QUORLA.CNF", dosLines({"Remote node", "TUT1", "First steps"}));
    rig.writeFile(dir.host + "/PCBOARD.DAT", pcbDatText(pcbDat));
    rig.writeFile(dir.host + "/USERS", userRecordBytes("JOHN CALLER"));
    rig.writeFile(dir.host + "/PCBOARD.SYS", pcbSysBytes(1, 'N'));
    rig.writeFile(dir.host + "/GOODBYE", dosLines({";Thanks for visiting the deep node."}));
    rig.writeFile("TUT11", dosLines({"The only screen."}));
}

std::vector<std::string> logRecords(const DoorRig& rig, const std::string& file) {
    const std::string log = rig.readFile(file);
    std::vector<std::string> records;
    for (std::size_t at = 0; at < log.size(); at += CALLER_LOG_RECORD) {
        std::string r = log.substr(at, CALLER_LOG_RECORD);
        while (!r.empty() && (r.back() == ' ' || r.back() == '\r' || r.back() == '\n')) r.pop_back();
        records.push_back(r);
    }
    return records;
}

// The door error file's second line of the first error, without its line end.
std::string doorErrorText(const DoorRig& rig) {
    const std::string err = rig.readFile("$door.err");
    const std::size_t second = err.find("\r\n");
    if (second == std::string::npos) return {};
    return err.substr(second + 2, err.find("\r\n", second + 2) - second - 2);
}

// TMPDIR for the guard's lifetime, so the rig's node directory is made there.
class TemporaryDirectoryIn {
public:
    explicit TemporaryDirectoryIn(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryDirectoryIn() {
        if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    TemporaryDirectoryIn(const TemporaryDirectoryIn&) = delete;
    TemporaryDirectoryIn& operator=(const TemporaryDirectoryIn&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace

// A call that the door ends itself (the time limit, cut to an event) touches every
// file of PCBoard's directory: PCBOARD.SYS, PCBOARD.DAT and USERS read there, the
// closing file shown from there, the caller log, the event, PCBOARD.SYS and the
// USERS record written there.
TEST(LongPaths, SystemDirectoryOf200CharactersHoldsEveryPcboardFile) {
    DoorRig rig;
    const LongSystemDirectory dir = longSystemDirectory(rig);
    ASSERT_EQ(dir.dos.size(), 200u);
    writeLongNode(rig, dir, {{112, "-1"}, {113, "10:05"}, {114, "0"}});
    rig.writeFile(dir.host + "/EVENT.SYS", "echo nightly\r\n");
    const std::string sysBefore = rig.readFile(dir.host + "/PCBOARD.SYS");
    rig.callerLine();
    rig.callerSends("\r");
    EXPECT_EQ(rig.run({"QUORLA.CNF", dir.dos}), 0);

    EXPECT_FALSE(rig.fileExists("$door.err")) << doorErrorText(rig);
    const std::string toCaller = rig.callerReceived();
    EXPECT_NE(toCaller.find("Q U O R L A"), std::string::npos);  // the menu, drawn for JOHN
    EXPECT_NE(toCaller.find(" Thanks for visiting the deep node."), std::string::npos);

    const std::vector<std::string> log = logRecords(rig, dir.host + "/CALLER");
    ASSERT_EQ(log.size(), 6u) << rig.readFile(dir.host + "/CALLER");
    EXPECT_EQ(log[0], "      Time Limit Exceeded!");
    EXPECT_EQ(log[1], "      Minutes Used: 5");
    EXPECT_NE(log[2].find(" JOHN CALLER Off Abnormally"), std::string::npos) << log[2];
    EXPECT_EQ(log[4].substr(0, 29), "      Scheduled Event ran at ");
    EXPECT_FALSE(rig.fileExists(dir.host + "/EVENT.SYS"));
    EXPECT_EQ(rig.readFile(dir.host + "/EVENT.BAT"), "echo nightly\r\n");

    EXPECT_EQ(rig.readFile(dir.host + "/PCBOARD.SYS"), sysBefore.substr(0, 9) + std::string(119, ' '));
    const std::string user = rig.readFile(dir.host + "/USERS");
    ASSERT_EQ(user.size(), 400u);
    EXPECT_EQ(user.substr(users::lastDateOn.offset, users::lastDateOn.width), "261222");
    EXPECT_EQ(user.substr(users::lastTimeOn.offset, users::lastTimeOn.width), "10:00");
    EXPECT_EQ(wordAt(user, users::minutesToday.offset), 5);
}

// The configuration file is read twice, for the toolkit's first line at start-up
// and for the subjects; a long name reaches both.
TEST(LongPaths, ConfigurationFileWithALongNameIsReadWhole) {
    DoorRig rig;
    writeRemoteNode(rig);
    const std::string config = rig.node().makeDeepDirectory(2, 90) + "\\QUORLA.CNF";
    ASSERT_GT(config.size(), 190u);
    rig.writeFile(hostForm(config), dosLines({"Deep node", "TUT1", "Steps from a deep file"}));
    rig.callerLine();
    rig.callerSends("\r");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run({config, "PCB"}), 0);
    EXPECT_FALSE(rig.fileExists("$door.err")) << doorErrorText(rig);
    EXPECT_NE(rig.callerReceived().find(" 1)  Steps from a deep file"), std::string::npos);
}

// A long name in a fatal error reaches "$door.err" whole, as the host path tried;
// the caller log's record keeps what it holds; $DOOR.BAT still takes the BBS back to
// the whole directory.
TEST(LongPaths, FatalErrorNamesALongMissingFileWhole) {
    DoorRig rig;
    const LongSystemDirectory dir = longSystemDirectory(rig);
    writeLongNode(rig, dir);
    const std::string missing = dir.dos + "\\MISSING.CNF";
    rig.callerLine();
    EXPECT_EQ(rig.run({missing, dir.dos}), 99);

    const std::string host = std::filesystem::canonical(rig.node().path()).string() + "/" + dir.host + "/MISSING.CNF";
    const std::string error = "Error: Can't open (no such file): " + host;
    EXPECT_EQ(doorErrorText(rig), " " + error);
    const std::vector<std::string> log = logRecords(rig, dir.host + "/CALLER");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], ("      " + error).substr(0, 62));
    EXPECT_EQ(rig.readFile(dir.host + "/$DOOR.BAT"), "C:\r\ncd " + dir.dos.substr(2) + "\r\n%1\r\n");
    EXPECT_NE(rig.callerReceived().find("Gasp!!  Something is wrong!  Returning to system..."), std::string::npos);
}

// The DOS shell comes back to the directory the door started in: all of it.
TEST(LongPaths, StartDirectoryKeepsAWholeLongCurrentDirectory) {
    const TempDir base;
    const TemporaryDirectoryIn deepTemp(base.path() + "/" + hostForm(base.makeDeepDirectory(2, 120)));
    DoorRig rig;
    writeRemoteNode(rig);
    rig.type("\r");
    rig.type("q\r");
    EXPECT_EQ(rig.run({"QUORLA.CNF", "PCB", "LOCAL"}), 0);
    EXPECT_GT(g.session.startDirectory.length(), 250u);
    EXPECT_EQ(g.session.startDirectory, platform::dosCurrentDirectory());
}
