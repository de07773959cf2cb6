#include "platform/host/node_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t LOCK_FILE_MODE = 0666;  // less the umask, as the node's other files
// A holder that lets go between the refusal and the question who it is: asked again.
constexpr int LOCK_ATTEMPTS = 3;

int lockDescriptor = -1;  // held until the process ends; its close would drop the lock
std::string refusal;

std::string absolute(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return folder;
    std::string out(real);
    std::free(real);
    return out;
}

std::string joined(const std::string& dir, const char* name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// `what` the lock file does not let happen, and why.
NodeLock notLockable(NodeLock lock, const char* what, const std::string& why) {
    lock.outcome = NodeLockOutcome::NOT_LOCKABLE;
    lock.why = std::string(NODE_LOCK_NAME) + " " + what + " (" + why +
               "); a second door on this node would not be refused";
    return lock;
}

}  // namespace

NodeLock lockNodeFolder(const std::string& folder, bool keepAcrossExec) {
    releaseNodeFolder();  // one node a process
    NodeLock lock;
    lock.folder = absolute(folder);
    // Not through a link someone left in the folder, and never a pipe or device
    // (which an open could wait on).
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (keepAcrossExec ? 0 : O_CLOEXEC);
    const int fd = ::open(joined(lock.folder, NODE_LOCK_NAME).c_str(), flags, LOCK_FILE_MODE);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        lock.outcome = NodeLockOutcome::NOT_LOCKABLE;  // no folder: nothing to guard
        return lock;
    }
    if (fd < 0) return notLockable(lock, "cannot be made", std::strerror(errno));
    lockDescriptor = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return notLockable(lock, "cannot be locked", std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return notLockable(lock, "cannot be locked", "not an ordinary file");
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;  // from 0 with length 0: the whole file
        if (::fcntl(fd, F_SETLK, &whole) == 0) return lock;
        if (errno == EINTR) continue;
        if (errno != EACCES && errno != EAGAIN) return notLockable(lock, "cannot be locked", std::strerror(errno));
        struct flock holder = whole;
        if (::fcntl(fd, F_GETLK, &holder) != 0) return notLockable(lock, "cannot be locked", std::strerror(errno));
        if (holder.l_type == F_UNLCK) continue;
        lock.outcome = NodeLockOutcome::HELD;
        lock.holder = holder.l_pid;
        return lock;
    }
    lock.outcome = NodeLockOutcome::HELD;
    return lock;
}

std::string nodeHeldReason(long holder) {
    const std::string who = holder > 0 ? "another door (pid " + std::to_string(holder) + ")" : "another door";
    return "is held by " + who + "; each caller needs a node folder of its own";
}

bool holdNodeFolder(const std::string& folder) {
    if (folder.empty()) return true;
    const NodeLock lock = lockNodeFolder(folder);
    if (lock.outcome == NodeLockOutcome::HELD) {
        refusal = "Node folder " + lock.folder + " " + nodeHeldReason(lock.holder);
        return false;
    }
    if (!lock.why.empty()) std::fprintf(stderr, "Node folder %s: %s\n", lock.folder.c_str(), lock.why.c_str());
    if (const std::string warning = openFolderWarning(lock.folder); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    std::fflush(stderr);
    return true;
}

const std::string& nodeFolderRefusal() { return refusal; }

void releaseNodeFolder() {
    if (lockDescriptor >= 0) ::close(lockDescriptor);
    lockDescriptor = -1;
    refusal.clear();
}

std::string openFolderWarning(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    if ((st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0) return {};
    return "Node folder " + absolute(folder) +
           " may be written by every user and is not sticky: any of them can replace its caller log, PCBOARD.SYS "
           "and console.sock (chmod o-w, or +t)";
}

}  // namespace platform
