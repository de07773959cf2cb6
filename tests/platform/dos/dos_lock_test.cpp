#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using namespace platform;

// Another program's record lock, as a BBS or a door on another node takes it: a
// process of its own with its own descriptor.
bool lockFromOutside(int fd, off_t start, off_t length, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}

// True when another process is refused the range [start, start + length) now.
bool heldForOthers(const std::string& path, off_t start, off_t length) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ::_exit(fd >= 0 && lockFromOutside(fd, start, length, F_WRLCK) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 1;
}

// A process holding [start, start + length) of a file until told to let go (or,
// should nobody tell it, for a few seconds), then saying it has.
class OutsideHolder {
public:
    OutsideHolder(const std::string& path, off_t start, off_t length) {
        int toChild[2];
        int fromChild[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(fromChild), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            const int fd = ::open(path.c_str(), O_RDWR);
            const char held = fd >= 0 && lockFromOutside(fd, start, length, F_WRLCK) ? 'y' : 'n';
            if (::write(fromChild[1], &held, 1) != 1) ::_exit(3);
            pollfd told{toChild[0], POLLIN, 0};
            ::poll(&told, 1, HOLD_AT_MOST_MS);
            lockFromOutside(fd, start, length, F_UNLCK);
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
        EXPECT_EQ(held, 'y') << "the other process did not get its lock";
    }
    ~OutsideHolder() {
        release();
        ::waitpid(pid_, nullptr, 0);
    }
    void release() {
        if (tell_ < 0) return;
        ::close(tell_);
        tell_ = -1;
        char released = 0;
        EXPECT_EQ(::read(hear_, &released, 1), 1);
        ::close(hear_);
    }

    static constexpr int HOLD_AT_MOST_MS = 3000;

private:
    pid_t pid_ = -1;
    int tell_ = -1;
    int hear_ = -1;
};

class DosLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        dir.write("data", std::string(100, 'd'));
    }
    void TearDown() override { resetMachine(); }

    static std::uint16_t openOrFail(std::uint8_t access) {
        const DosResult r = dosOpenHandle("DATA", access | DOS_SHARE_DENY_NONE);
        EXPECT_TRUE(r.ok) << "error " << r.error;
        return static_cast<std::uint16_t>(r.value);
    }

    TempWorkDir dir;
};

// A range another process holds answers at once, never waiting for it; ranges
// beside it are free.
TEST_F(DosLockTest, ARangeHeldElsewhereAnswersLockViolationAtOnce) {
    OutsideHolder holder(dir.file("data"), 10, 10);
    const std::uint16_t h = openOrFail(DOS_ACCESS_READ_WRITE);
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        bool granted;
    };
    const Case cases[] = {{10, 10, false}, {19, 1, false}, {0, 11, false}, {0, 0xFFFFFFFF, false},
                          {0, 10, true},   {20, 5, true},  {15, 0, true}};
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const DosResult r = dosLockRegion(h, c.offset, c.length);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.ok, c.granted) << c.offset << "+" << c.length;
        if (!c.granted) {
            EXPECT_EQ(r.error, DOSERR_LOCK_VIOLATION) << c.offset << "+" << c.length;
            EXPECT_EQ(dosExtendedError(), DOSERR_LOCK_VIOLATION);
        }
        EXPECT_LT(waited, std::chrono::milliseconds(OutsideHolder::HOLD_AT_MOST_MS / 3));
        if (r.ok) {
            ASSERT_TRUE(dosUnlockRegion(h, c.offset, c.length).ok);
        }
    }
    holder.release();
    EXPECT_TRUE(dosLockRegion(h, 10, 10).ok);
}

// The range is the handle's until it lets go or is closed; another handle of the
// door's own on the file is kept out as another node would be, and closing that
// one leaves the lock where it is.
TEST_F(DosLockTest, TheLockIsTheHandlesUntilUnlockedOrClosed) {
    const std::string path = dir.file("data");
    const std::uint16_t h = openOrFail(DOS_ACCESS_READ_WRITE);
    EXPECT_FALSE(heldForOthers(path, 0, 100));
    ASSERT_TRUE(dosLockRegion(h, 0, 0xFFFFFFFF).ok);
    EXPECT_TRUE(heldForOthers(path, 50, 1));
    EXPECT_TRUE(heldForOthers(path, 1000000, 1));  // past the end of the file too

    const std::uint16_t other = openOrFail(DOS_ACCESS_READ_WRITE);
    EXPECT_EQ(dosLockRegion(other, 0, 1).error, DOSERR_LOCK_VIOLATION);
    ASSERT_TRUE(dosCloseHandle(other).ok);
    EXPECT_TRUE(heldForOthers(path, 50, 1));

    ASSERT_TRUE(dosUnlockRegion(h, 0, 0xFFFFFFFF).ok);
    EXPECT_FALSE(heldForOthers(path, 0, 100));

    ASSERT_TRUE(dosLockRegion(h, 0, 100).ok);
    EXPECT_TRUE(heldForOthers(path, 0, 1));
    ASSERT_TRUE(dosCloseHandle(h).ok);
    EXPECT_FALSE(heldForOthers(path, 0, 100));
}

TEST_F(DosLockTest, OnlyAnOpenHandleThatCanWriteLocks) {
    const std::uint16_t readOnly = openOrFail(DOS_ACCESS_READ);
    const DosResult nul = dosOpenHandle("NUL", DOS_ACCESS_READ_WRITE);
    ASSERT_TRUE(nul.ok);
    const std::uint16_t closed = openOrFail(DOS_ACCESS_READ_WRITE);
    ASSERT_TRUE(dosCloseHandle(closed).ok);
    struct Case {
        const char* what;
        std::uint16_t handle;
        bool ok;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"a closed handle", closed, false, DOSERR_INVALID_HANDLE},
        {"a handle never opened", 12, false, DOSERR_INVALID_HANDLE},
        {"beyond the table", 0xFFFF, false, DOSERR_INVALID_HANDLE},
        {"a read-only handle", readOnly, false, DOSERR_ACCESS_DENIED},
        {"NUL", static_cast<std::uint16_t>(nul.value), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const DosResult r : {dosLockRegion(c.handle, 0, 10), dosUnlockRegion(c.handle, 0, 10)}) {
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.error, c.error);
        }
    }
    EXPECT_FALSE(heldForOthers(dir.file("data"), 0, 100));
}

}  // namespace
