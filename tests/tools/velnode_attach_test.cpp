// What velnode attach takes for a door's console before it connects: a socket of its
// own user, reached by no symbolic link, in a folder or named itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/host/console/attach_server.h"
#include "temp_dir.h"
#include "velnode/attach.h"

namespace {

void bindSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

TEST(VelnodeAttach, OnlyItsOwnUsersSocketIsAConsole) {
    TempDir dir;
    const unsigned me = ::geteuid();
    bindSocket(dir.file("console.sock"));
    ASSERT_EQ(::symlink(dir.file("console.sock").c_str(), dir.file("link.sock").c_str()), 0);
    dir.write("plain", "not a socket");
    struct Case {
        const char* what;
        std::string path;
        unsigned uid;
        const char* says;  // empty: a console
    };
    const Case cases[] = {
        {"its own user's socket", dir.file("console.sock"), me, ""},
        {"another user's socket", dir.file("console.sock"), me + 1, "the door there belongs to another user (uid "},
        {"a link to its own socket", dir.file("link.sock"), me, "is a symbolic link"},
        {"a file", dir.file("plain"), me, "is not a door's console socket"},
        {"nothing", dir.file("none.sock"), me, "no door there (No such file or directory)"},
    };
    for (const Case& c : cases) {
        const std::string why = checkConsoleSocket(c.path, c.uid);
        if (*c.says == '\0') EXPECT_EQ(why, "") << c.what;
        else EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    }
}

TEST(VelnodeAttach, AFolderNamesItsConsoleSocket) {
    TempDir dir;
    const unsigned me = ::geteuid();
    EXPECT_EQ(consoleSocketFor(dir.path(), me), dir.file("console.sock"));
    EXPECT_EQ(consoleSocketFor(dir.path() + "/", me), dir.file("console.sock"));
    EXPECT_EQ(consoleSocketFor(dir.file("elsewhere.sock"), me), dir.file("elsewhere.sock"));
    // Where console.sock is another user's, this user's door offers its own name
    // beside it: that one once it is there, else console.sock (and its refusal).
    bindSocket(dir.file("console.sock"));
    EXPECT_EQ(consoleSocketFor(dir.path(), me + 1), dir.file("console.sock"));
    if (me == 0) {
        const std::string own = dir.file(platform::userConsoleSocketName(me + 1));
        bindSocket(own);
        ASSERT_EQ(::chown(own.c_str(), me + 1, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(consoleSocketFor(dir.path(), me + 1), own);
    }
}

}  // namespace
