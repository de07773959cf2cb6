// The node folder (SYSTEM_DIR) on the host: one door's at a time, through a lock on
// its node.lock that the door holds for the whole call, and looked at for other
// users' write permission. A holder that died holds nothing: the kernel drops the
// lock with the process, and the file that is left refuses no one.
#pragma once

#include <string>

namespace platform {

constexpr const char* NODE_LOCK_NAME = "node.lock";

enum class NodeLockOutcome {
    TAKEN,         // the folder is this process's
    NOT_LOCKABLE,  // the lock file cannot be made or locked (a read-only node): unguarded
    HELD,          // another process holds it: nothing was changed
};

struct NodeLock {
    NodeLockOutcome outcome = NodeLockOutcome::TAKEN;
    long holder = 0;     // HELD: the holder's pid (0 when it let go as it was asked)
    std::string folder;  // the folder's absolute path where it can be found, else as given
    std::string why;     // NOT_LOCKABLE: what stands in the way, for stderr; empty when
                         // the folder is not there at all (start-up says what is missing)
};

// Takes the lock on `folder` for this process until it ends: a POSIX write lock on
// the whole of folder/node.lock, the file made when missing. A process that holds
// it already takes it again (a door that velnode became). The descriptor is never
// closed (closing any descriptor of the file would drop the lock): with
// keepAcrossExec it stays open through exec, so that the program exec'ed goes on
// holding the lock with no moment between.
NodeLock lockNodeFolder(const std::string& folder, bool keepAcrossExec = false);

// The words that refuse a held node, after its folder: "is held by another door
// (pid 1234); each caller needs a node folder of its own".
std::string nodeHeldReason(long holder);

// The door's start: takes the lock of its node folder. False when another door
// holds it; the refusal is then kept for the session. What stands in the way of
// the lock, and a folder open to other users, are said on stderr.
bool holdNodeFolder(const std::string& folder);
// "Node folder /bbs/node1 is held by another door (pid 1234); ...", or empty.
const std::string& nodeFolderRefusal();
// The lock let go and the refusal forgotten (the machine's reset).
void releaseNodeFolder();

// A warning for a folder that every user may write in and that is not sticky (any
// of them could replace the caller log, PCBOARD.SYS or console.sock there); empty
// for any other folder.
std::string openFolderWarning(const std::string& folder);

}  // namespace platform
