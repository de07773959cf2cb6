// The node folder is one door's at a time: a process holding its lock refuses every
// other, by pid, until it ends, however it ends; the lock goes through exec when
// asked to; a folder every user may write in is warned about.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/node_folder.h"
#include "temp_dir.h"

namespace {

using platform::NodeLockOutcome;

std::string realPath(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

// A child that takes the node's lock, tells the parent, then lives on until killed;
// with `exec`, it then becomes `sleep`, which holds what the exec let through.
class Holder {
public:
    Holder(const std::string& folder, bool keepAcrossExec, bool exec) {
        int ready[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const auto lock = platform::lockNodeFolder(folder, keepAcrossExec);
            const char said = lock.outcome == NodeLockOutcome::TAKEN ? 'y' : 'n';
            if (::write(ready[1], &said, 1) != 1) ::_exit(3);
            if (exec) ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char said = 0;
        EXPECT_EQ(::read(ready[0], &said, 1), 1);
        EXPECT_EQ(said, 'y') << "the child did not get the lock";
        // The write end is close-on-exec: its end of file says the exec is done.
        char more = 0;
        if (exec) {
            EXPECT_EQ(::read(ready[0], &more, 1), 0);
        }
        ::close(ready[0]);
    }
    ~Holder() { kill(); }
    pid_t pid() const { return pid_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class NodeFolderTest : public ::testing::Test {
protected:
    void TearDown() override { platform::releaseNodeFolder(); }
    TempDir node;
};

TEST_F(NodeFolderTest, AHeldNodeRefusesOthersByPidUntilItsHolderDies) {
    Holder holder(node.path(), false, false);
    const auto refused = platform::lockNodeFolder(node.path());
    EXPECT_EQ(refused.outcome, NodeLockOutcome::HELD);
    EXPECT_EQ(refused.holder, holder.pid());
    EXPECT_EQ(refused.folder, realPath(node.path()));
    EXPECT_EQ(platform::nodeHeldReason(refused.holder),
              "is held by another door (pid " + std::to_string(holder.pid()) +
                  "); each caller needs a node folder of its own");

    holder.kill();  // killed: nothing of it is left that refuses
    EXPECT_TRUE(node.exists(platform::NODE_LOCK_NAME));
    EXPECT_EQ(platform::lockNodeFolder(node.path()).outcome, NodeLockOutcome::TAKEN);
}

TEST_F(NodeFolderTest, TheDoorKeepsTheRefusalForTheSessionAndStartsOnAFreeNode) {
    {
        Holder holder(node.path(), false, false);
        EXPECT_FALSE(platform::holdNodeFolder(node.path()));
        EXPECT_EQ(platform::nodeFolderRefusal(), "Node folder " + realPath(node.path()) + " is held by another door (pid " +
                                                     std::to_string(holder.pid()) +
                                                     "); each caller needs a node folder of its own");
    }
    platform::releaseNodeFolder();
    EXPECT_EQ(platform::nodeFolderRefusal(), "");
    EXPECT_TRUE(platform::holdNodeFolder(node.path()));
    EXPECT_EQ(platform::nodeFolderRefusal(), "");
    EXPECT_TRUE(platform::holdNodeFolder(""));  // no SYSTEM_DIR: nothing to hold
}

// velnode takes the lock and becomes the door: the lock must go through the exec
// (the door then takes it again as the same process), and only when asked.
TEST_F(NodeFolderTest, TheLockGoesThroughExecOnlyWhenAskedTo) {
    {
        Holder kept(node.path(), true, true);
        const auto refused = platform::lockNodeFolder(node.path());
        EXPECT_EQ(refused.outcome, NodeLockOutcome::HELD);
        EXPECT_EQ(refused.holder, kept.pid());
    }
    Holder dropped(node.path(), false, true);
    EXPECT_EQ(platform::lockNodeFolder(node.path()).outcome, NodeLockOutcome::TAKEN);
}

TEST_F(NodeFolderTest, ALockFileThatCannotBeMadeIsSaidAndGuardsNothing) {
    const struct {
        const char* what;
        void (*make)(const TempDir&);
        const char* why;
    } cases[] = {
        {"a folder of that name",
         [](const TempDir& d) { std::filesystem::create_directory(d.file(platform::NODE_LOCK_NAME)); },
         "node.lock cannot be made (Is a directory)"},
        {"a link someone left",
         [](const TempDir& d) { std::filesystem::create_symlink(d.file("elsewhere"), d.file(platform::NODE_LOCK_NAME)); },
         "node.lock cannot be made (Too many levels of symbolic links)"},
        {"a named pipe", [](const TempDir& d) { ::mkfifo(d.file(platform::NODE_LOCK_NAME).c_str(), 0600); },
         "node.lock cannot be locked (not an ordinary file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        c.make(folder);
        const auto lock = platform::lockNodeFolder(folder.path());
        EXPECT_EQ(lock.outcome, NodeLockOutcome::NOT_LOCKABLE);
        EXPECT_EQ(lock.why, std::string(c.why) + "; a second door on this node would not be refused");
        EXPECT_FALSE(folder.exists("elsewhere"));  // nothing made through the link
        EXPECT_TRUE(platform::holdNodeFolder(folder.path()));  // the door goes on
    }
    // No folder at all: nothing to say here; the start-up finds PCBOARD.SYS missing.
    const auto none = platform::lockNodeFolder(node.file("missing"));
    EXPECT_EQ(none.outcome, NodeLockOutcome::NOT_LOCKABLE);
    EXPECT_EQ(none.why, "");
}

TEST_F(NodeFolderTest, AFolderEveryUserMayWriteInIsWarnedAboutUnlessSticky) {
    const struct {
        mode_t mode;
        bool warned;
    } cases[] = {{0777, true}, {0773, true}, {01777, false}, {0755, false}, {0775, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(node.path().c_str(), c.mode), 0);
        const std::string warning = platform::openFolderWarning(node.path());
        if (c.warned)
            EXPECT_EQ(warning, "Node folder " + realPath(node.path()) +
                                   " may be written by every user and is not sticky: any of them can replace its "
                                   "caller log, PCBOARD.SYS and console.sock (chmod o-w, or +t)");
        else
            EXPECT_EQ(warning, "");
    }
    EXPECT_EQ(platform::openFolderWarning(node.file("missing")), "");
}

}  // namespace
