#include "platform/host/wire/held_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

using platform::HeldDescriptor;
using platform::TtyMode;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
bool nonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(HeldDescriptor, AnOwnedOneIsClosedOnceByWhoeverHoldsItLast) {
    Pipe p;
    std::string error;
    {
        auto held = HeldDescriptor::hold(p.fds[0], HeldDescriptor::Ownership::Owned, TtyMode::Keep, error);
        ASSERT_TRUE(held) << error;
        EXPECT_TRUE(nonBlocking(p.fds[0]));
        HeldDescriptor moved = std::move(*held);
        held.reset();  // the moved-from one lets go of nothing
        EXPECT_TRUE(isOpen(p.fds[0]));
        EXPECT_EQ(moved.fd(), p.fds[0]);
    }
    EXPECT_FALSE(isOpen(p.fds[0]));
    p.fds[0] = -1;
}

TEST(HeldDescriptor, ABorrowedOneStaysOpenWithItsFlagsBack) {
    Pipe p;
    std::string error;
    {
        auto held = HeldDescriptor::hold(p.fds[1], HeldDescriptor::Ownership::Borrowed, TtyMode::Raw, error);
        ASSERT_TRUE(held) << error;
        EXPECT_TRUE(nonBlocking(p.fds[1]));
    }
    EXPECT_TRUE(isOpen(p.fds[1]));
    EXPECT_FALSE(nonBlocking(p.fds[1]));
}

TEST(HeldDescriptor, AtAHangUpABorrowedOneIsPointedAtTheNullDevice) {
    Pipe p;
    std::string error;
    auto held = HeldDescriptor::hold(p.fds[1], HeldDescriptor::Ownership::Borrowed, TtyMode::Keep, error);
    ASSERT_TRUE(held) << error;
    held->letGo(true);
    EXPECT_EQ(held->fd(), -1);
    struct stat line {}, null {};
    ASSERT_EQ(::fstat(p.fds[1], &line), 0);
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_EQ(line.st_rdev, null.st_rdev);  // the number kept, the pipe let go
    held->letGo(true);                      // once only
}

TEST(HeldDescriptor, ADescriptorThatIsNotOpenIsRefused) {
    std::string error;
    EXPECT_FALSE(HeldDescriptor::hold(987, HeldDescriptor::Ownership::Owned, TtyMode::Keep, error));
    EXPECT_EQ(error.rfind("descriptor 987: ", 0), 0u) << error;
}

}  // namespace
