/*
 * Checks byte-range locks on DOS handles against a lock held by another process, a second handle
 * in this process, and handles that cannot lock. Each test starts with a fresh machine and a
 * 100-byte file; heldForOthers() tells whether a range is closed to others. A lock lasts from
 * dosLockRegion() until dosUnlockRegion() with the same offset and length, or until its own handle
 * closes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "outside_lock.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using namespace platform;

constexpr int HOLD_AT_MOST_MS = 3000;

class DosLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        dir.write("data", std::string(100, 'd'));
    }
    void TearDown() override { resetMachine(); }

    static std::uint16_t openOrFail(std::uint8_t access) {
        // Deny-none sharing lets a second handle open the file beside the first, so what keeps it
        // out is the lock and not the open.
        const DosResult r = dosOpenHandle("DATA", access | DOS_SHARE_DENY_NONE);
        EXPECT_TRUE(r.ok) << "error " << r.error;
        return static_cast<std::uint16_t>(r.value);
    }

    TempWorkDir dir;
};

// A range another process holds answers at once, never waiting for it; ranges
// beside it are free.
TEST_F(DosLockTest, ARangeHeldElsewhereAnswersLockViolationAtOnce) {
    OutsideLock holder(dir.file("data"), 10, 10, HOLD_AT_MOST_MS);
    const std::uint16_t h = openOrFail(DOS_ACCESS_READ_WRITE);
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        bool granted;
    };
    // Bytes 10 to 19 are held. 0+11 touches byte 10 and 19+1 is the last held byte, so both are
    // refused; 0+10 ends at byte 9 and 20+5 starts just past. 15+0 lies inside but covers no byte
    // and is granted.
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
        // A call that waited for the holder could take up to 3000 ms, so a third of that tells
        // waiting from an answer at once.
        EXPECT_LT(waited, std::chrono::milliseconds(HOLD_AT_MOST_MS / 3));
        if (r.ok) {
            // Let go at once, so that later cases meet the outside lock alone.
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
    // With classic POSIX record locks, closing any descriptor of a file drops all the process's
    // locks on it; the check after this close guards against that.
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
    // Opened and closed last, so no later open takes this number again.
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
