#include "outside_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool setLock(int fd, off_t start, off_t length, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

}  // namespace

bool heldForOthers(const std::string& path, off_t start, off_t length) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ::_exit(fd < 0 ? 2 : setLock(fd, start, length, F_WRLCK) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the other process cannot open " << path;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

OutsideLock::OutsideLock(const std::string& path, off_t start, off_t length, int holdAtMostMs) {
    int toChild[2];
    int fromChild[2];
    EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        const int fd = ::open(path.c_str(), O_RDWR);
        const char held = fd >= 0 && setLock(fd, start, length, F_WRLCK) ? 'y' : 'n';
        if (::write(fromChild[1], &held, 1) != 1) ::_exit(3);
        pollfd told{toChild[0], POLLIN, 0};
        ::poll(&told, 1, holdAtMostMs);
        setLock(fd, start, length, F_UNLCK);
        const char released = 'r';
        if (::write(fromChild[1], &released, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    tell_ = toChild[1];
    hear_ = fromChild[0];
    char held = 0;
    EXPECT_EQ(::read(hear_, &held, 1), 1);
    EXPECT_EQ(held, 'y') << "the other process did not get its lock on " << path;
}

OutsideLock::~OutsideLock() {
    release();
    ::waitpid(pid_, nullptr, 0);
}

void OutsideLock::release() {
    if (tell_ < 0) return;
    ::close(tell_);  // its end of file is the word to let go
    tell_ = -1;
    char released = 0;
    EXPECT_EQ(::read(hear_, &released, 1), 1);
    ::close(hear_);
    hear_ = -1;
}
