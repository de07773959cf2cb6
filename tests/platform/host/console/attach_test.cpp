#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/console/attach_protocol.h"
#include "platform/host/console/attach_server.h"
#include "platform/host/console/console.h"
#include "platform/host/idle.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/scan_codes.h"
#include "platform/machine/screen.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace attach = platform::attach;
using Result = attach::Parser::Result;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    return address;
}

// The types of the messages a stream completes, and whether it went invalid.
struct Parsed {
    std::string types;
    bool invalid = false;
};
Parsed parse(attach::Direction direction, const std::string& stream) {
    attach::Parser parser(direction);
    Parsed out;
    for (char c : stream) {
        const Result r = parser.feed(static_cast<std::uint8_t>(c));
        if (r == Result::Complete) out.types.push_back(static_cast<char>(parser.message().type));
        if (r == Result::Invalid) out.invalid = true;
    }
    return out;
}

TEST(AttachProtocol, ParserTakesWhatEachSideMaySendAndNothingElse) {
    const std::string fullRow = bytes({'C', 163, 3, 0, 80}) + std::string(160, 'x');
    struct Case {
        const char* what;
        attach::Direction direction;
        std::string stream;
        const char* types;
        bool invalid;
    };
    const Case cases[] = {
        {"keys and a detach", attach::Direction::FromSysop, bytes({'K', 2, 'a', 0x1E, 'K', 2, 0, 0x47, 'D', 0}), "KKD",
         false},
        {"a terminal answer", attach::Direction::FromSysop, bytes({'T', 0, 'N', 0}), "TN", false},
        {"a key split anywhere still parses", attach::Direction::FromSysop, bytes({'K', 2, 'q'}), "", false},
        {"garbage", attach::Direction::FromSysop, "GET / HTTP/1.0\r\n", "", true},
        {"a door's message from a sysop", attach::Direction::FromSysop, bytes({'P', 2, 0, 0}), "", true},
        {"a key of the wrong length", attach::Direction::FromSysop, bytes({'K', 3, 1, 2, 3}), "", true},
        {"an oversized key", attach::Direction::FromSysop, bytes({'K', 255}), "", true},
        {"nothing more after invalid", attach::Direction::FromSysop, bytes({'X', 'K', 2, 'a', 0}), "", true},
        {"hello, cells, fill, cursor, bell", attach::Direction::FromDoor,
         bytes({'H', 3, 1, 25, 80, 'C', 5, 0, 0, 1, 'A', 7, 'F', 5, 24, 0, 80, ' ', 7, 'P', 2, 24, 79, 'B', 0}),
         "HCFPB", false},
        {"a whole row in one run", attach::Direction::FromDoor, fullRow, "C", false},
        {"a run past column 80", attach::Direction::FromDoor, bytes({'C', 5, 0, 80, 1, 'A', 7}), "", true},
        {"a run's count not its length", attach::Direction::FromDoor, bytes({'C', 7, 0, 0, 1, 'A', 7, 'B', 7}), "",
         true},
        {"a fill past the last row", attach::Direction::FromDoor, bytes({'F', 5, 25, 0, 1, ' ', 7}), "", true},
        {"a fill past the row's end", attach::Direction::FromDoor, bytes({'F', 5, 0, 70, 11, ' ', 7}), "", true},
        {"an empty fill", attach::Direction::FromDoor, bytes({'F', 5, 0, 0, 0, ' ', 7}), "", true},
        {"a cursor off the screen", attach::Direction::FromDoor, bytes({'P', 2, 0, 80}), "", true},
        {"a key from the door", attach::Direction::FromDoor, bytes({'K', 2, 'a', 0}), "", true},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.direction, c.stream);
        EXPECT_EQ(p.types, c.types) << c.what;
        EXPECT_EQ(p.invalid, c.invalid) << c.what;
    }
}

// Applies a stream of door messages to `screen`.
void applyAll(const std::string& stream, platform::ScreenModel& screen) {
    attach::Parser parser(attach::Direction::FromDoor);
    for (char c : stream) {
        const Result r = parser.feed(static_cast<std::uint8_t>(c));
        ASSERT_NE(r, Result::Invalid);
        if (r == Result::Complete) attach::applyToScreen(parser.message(), screen);
    }
}

bool sameScreens(const platform::ScreenModel& a, const platform::ScreenModel& b) {
    for (int r = 0; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c)
            if (!(a.at(r, c) == b.at(r, c))) return false;
    return a.cursorRow() == b.cursorRow() && a.cursorCol() == b.cursorCol();
}

void put(platform::ScreenModel& s, int row, int col, const std::string& text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) s.at(row, col + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), attr};
    s.touch();
}

TEST(AttachProtocol, ChangesBringTheSysopsCopyUpToDate) {
    platform::ScreenModel door, sysop;
    attach::ScreenImage shown;
    put(sysop, 3, 3, "left over from before", 0x4F);  // the first changes are the whole screen
    std::string out;
    attach::appendChanges(out, shown, door);
    applyAll(out, sysop);
    EXPECT_TRUE(sameScreens(door, sysop));
    // A blank screen is a fill per row and the cursor.
    EXPECT_EQ(out.size(), platform::SCREEN_ROWS * 7u + 4u);

    struct Step {
        const char* what;
        void (*change)(platform::ScreenModel&);
        std::size_t mostBytes;  // what the change may cost at most
    };
    const Step steps[] = {
        {"nothing changed", [](platform::ScreenModel&) {}, 0},
        {"a word", [](platform::ScreenModel& s) { put(s, 5, 10, "Welcome", 0x0E); }, 2 + 3 + 7 * 2},
        {"two words a gap apart", [](platform::ScreenModel& s) { put(s, 5, 10, "W", 0x0F), put(s, 5, 13, "c", 0x0F); },
         2 + 3 + 4 * 2},
        {"the status rows", [](platform::ScreenModel& s) {
             put(s, 23, 0, std::string(80, '\xc4'), 0x70);
             put(s, 24, 1, "(2400) ROBIN FIELDS", 0x70);
         }, 400},
        {"the cursor only", [](platform::ScreenModel& s) { s.setCursor(24, 79); }, 4},
        {"a scroll", [](platform::ScreenModel& s) { s.scrollUp(1, 0, 0, 22, 79, 0x07); }, 4000},
        {"a clear", [](platform::ScreenModel& s) { s.scrollUp(0, 0, 0, 24, 79, 0x07); }, 25 * 7},
    };
    for (const Step& step : steps) {
        step.change(door);
        out.clear();
        attach::appendChanges(out, shown, door);
        EXPECT_LE(out.size(), step.mostBytes) << step.what;
        applyAll(out, sysop);
        EXPECT_TRUE(sameScreens(door, sysop)) << step.what;
    }
}

// The door's side in this process, a sysop's side as a socket of the test.
class AttachServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetMachine();
        platform::useVirtualClock();  // the releases below never sleep
        path = dir.file("console.sock");
    }
    void TearDown() override {
        platform::withdrawConsole();
        platform::setClock(nullptr);
    }

    void offer() {
        std::string error;
        ASSERT_TRUE(platform::offerConsole(path, error)) << error;
    }

    int connectSysop() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(path);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        platform::releaseTimeSlice(0);  // accepted, greeted with the screen
        return fd;
    }

    // What the door has sent, without waiting for more.
    static std::string received(int fd) {
        std::string all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) all.append(buffer, n);
        return all;
    }
    static bool closedByDoor(int fd) {
        char c;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
    static void sendBytes(int fd, const std::string& data) {
        ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    }

    TempDir dir;
    std::string path;
};

TEST_F(AttachServerTest, TheSocketIsTheUsersAloneAndGoesWithTheDoor) {
    offer();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::consoleSocketPath(), path);
    platform::withdrawConsole();
    EXPECT_FALSE(dir.exists("console.sock"));
    EXPECT_EQ(platform::consoleSocketPath(), "");
}

TEST_F(AttachServerTest, AStaleSocketIsReplacedALiveOneAndOtherFilesAreLeft) {
    // Bound and never listened on: what a door that died leaves behind.
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(path);
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(dead);
    offer();
    const int sysop = connectSysop();
    EXPECT_EQ(platform::attachedSysops(), 1u);
    ::close(sysop);

    // A second door on the same path finds this one answering and leaves it be.
    const int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const std::string other = dir.file("other.sock");
    const sockaddr_un otherAddress = unixAddress(other);
    ASSERT_EQ(::bind(live, reinterpret_cast<const sockaddr*>(&otherAddress), sizeof otherAddress), 0);
    ASSERT_EQ(::listen(live, 1), 0);
    std::string error;
    EXPECT_FALSE(platform::offerConsole(other, error));
    EXPECT_EQ(error, "another door answers on it");
    EXPECT_TRUE(dir.exists("other.sock"));
    ::close(live);

    dir.write("plain.sock", "not a socket");
    EXPECT_FALSE(platform::offerConsole(dir.file("plain.sock"), error));
    EXPECT_EQ(dir.read("plain.sock"), "not a socket");
}

TEST_F(AttachServerTest, ASysopSeesTheScreenAndTypesOnTheLocalKeyboard) {
    put(platform::screen(), 24, 1, "(2400) ROBIN FIELDS", 0x70);
    offer();
    const int first = connectSysop();
    platform::ScreenModel copy;
    const std::string greeting = received(first);
    ASSERT_EQ(greeting.substr(0, 5), bytes({'H', 3, attach::PROTOCOL_VERSION, 25, 80}));
    applyAll(greeting.substr(5), copy);
    EXPECT_TRUE(sameScreens(copy, platform::screen()));

    // Both sysops see a change; either may type.
    const int second = connectSysop();
    applyAll(received(second).substr(5), copy);
    put(platform::screen(), 0, 0, "Sysop CHAT active", 0x0A);
    platform::releaseTimeSlice(0);
    const std::string change = received(first);
    EXPECT_EQ(change, received(second));
    EXPECT_LT(change.size(), 60u);  // the words only, never the screen again
    applyAll(change, copy);
    EXPECT_TRUE(sameScreens(copy, platform::screen()));

    std::string keys;
    attach::appendKey(keys, {0, platform::scan::HOME});
    sendBytes(first, keys);
    keys.clear();
    attach::appendKey(keys, {'y', 0x15});
    sendBytes(second, keys);
    platform::releaseTimeSlice(0);
    ASSERT_EQ(platform::keyboard().size(), 2u);
    EXPECT_EQ(platform::keyboard().pop().scan, platform::scan::HOME);
    EXPECT_EQ(platform::keyboard().pop().ch, 'y');

    sendBytes(first, bytes({'D', 0}));
    platform::releaseTimeSlice(0);
    EXPECT_TRUE(closedByDoor(first));
    EXPECT_EQ(platform::attachedSysops(), 1u);
    ::close(first);
    ::close(second);
}

TEST_F(AttachServerTest, GarbageAndSilenceGetASysopDroppedNotTheDoor) {
    offer();
    const std::string garbage[] = {"GET / HTTP/1.0\r\n", bytes({'K', 200}), bytes({'C', 2, 0, 0})};
    for (const std::string& g : garbage) {
        const int fd = connectSysop();
        received(fd);
        sendBytes(fd, g);
        platform::releaseTimeSlice(0);
        EXPECT_TRUE(closedByDoor(fd)) << g;
        ::close(fd);
    }

    // One who never reads goes once his share is full; one who reads stays.
    const int stalled = connectSysop();
    const int reader = connectSysop();
    int releases = 0;
    for (; platform::attachedSysops() == 2 && releases < 2000; ++releases) {
        std::string text;  // no repeats: runs of cells, not fills
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) text.push_back(static_cast<char>('A' + (c + releases) % 26));
        put(platform::screen(), 0, 0, text, 0x07);
        put(platform::screen(), 12, 0, text, 0x1F);
        platform::releaseTimeSlice(0);
        received(reader);
    }
    EXPECT_EQ(platform::attachedSysops(), 1u) << "after " << releases << " releases";
    EXPECT_GT(releases, 100);  // the kernel's buffer and the queue, not at the first change
    std::string keys;
    attach::appendKey(keys, {'z', 0x2C});
    sendBytes(reader, keys);
    platform::releaseTimeSlice(0);
    EXPECT_EQ(platform::keyboard().pop().ch, 'z');
    ::close(stalled);
    ::close(reader);
}

TEST_F(AttachServerTest, APeerGoneBeforeItsGreetingIsForgotten) {
    offer();
    const sockaddr_un address = unixAddress(path);
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the greeting then finds nobody: EPIPE at the door's first send
    }
    for (int i = 0; i < 3; ++i) platform::releaseTimeSlice(0);
    EXPECT_EQ(platform::attachedSysops(), 0u);
    const int sysop = connectSysop();  // and the next one is served as ever
    platform::releaseTimeSlice(0);
    EXPECT_EQ(received(sysop).substr(0, 2), bytes({'H', 3}));
    EXPECT_EQ(platform::attachedSysops(), 1u);
    ::close(sysop);
}

// The fatal pause and a local session's keyboard are for a sysop who sees the screen:
// one attached, or one whose terminal the door draws; a headless door with nobody
// attached has none.
TEST_F(AttachServerTest, ASysopWatchesWhileAttachedOrOnADrawnTerminal) {
    EXPECT_FALSE(platform::sysopWatching());
    offer();
    EXPECT_FALSE(platform::sysopWatching());
    const int sysop = connectSysop();
    EXPECT_TRUE(platform::sysopWatching());
    ::close(sysop);
    for (int i = 0; i < 3 && platform::attachedSysops() > 0; ++i) platform::releaseTimeSlice(0);
    EXPECT_FALSE(platform::sysopWatching());

    struct DrawnTerminal : platform::ConsoleBackend {
        void present(const platform::ScreenModel&) override {}
        void pollInput(platform::KeyboardBuffer&) override {}
    };
    platform::setConsoleBackend(std::make_unique<DrawnTerminal>());
    EXPECT_TRUE(platform::sysopWatching());
    platform::setConsoleBackend(nullptr);
    EXPECT_FALSE(platform::sysopWatching());
}

// What a headless door tells the one who started it: velnode attach and the node
// folder where velnode looks for the socket, else the socket itself.
TEST_F(AttachServerTest, TheAdviceNamesTheFolderVelnodeLooksInOrTheSocket) {
    EXPECT_EQ(platform::attachAdvice(dir.path()).command, "");  // not offered: no advice
    offer();
    platform::AttachAdvice advice = platform::attachAdvice(dir.path());
    EXPECT_EQ(advice.command, "velnode attach " + dir.path());
    EXPECT_EQ(advice.socket, path);
    platform::withdrawConsole();

    path = dir.file("elsewhere.sock");
    offer();
    advice = platform::attachAdvice(dir.path());
    EXPECT_EQ(advice.command, "velnode attach " + path);
    EXPECT_EQ(advice.socket, path);
}

TEST_F(AttachServerTest, EightSysopsAtMostAndOnlyOfTheDoorsUser) {
    offer();
    std::vector<int> sysops;
    for (int i = 0; i < 9; ++i) sysops.push_back(connectSysop());
    EXPECT_EQ(platform::attachedSysops(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(closedByDoor(sysops[i])) << i;
    EXPECT_TRUE(closedByDoor(sysops[8]));
    for (int fd : sysops) ::close(fd);
    platform::releaseTimeSlice(0);

    // A door of another user: this test's own connects are that other user's peers.
    platform::withdrawConsole();
    std::string error;
    ASSERT_TRUE(platform::offerConsole(path, ::geteuid() + 1, error)) << error;
    const int stranger = connectSysop();
    EXPECT_TRUE(closedByDoor(stranger));
    EXPECT_EQ(received(stranger), "");  // not even the screen
    EXPECT_EQ(platform::attachedSysops(), 0u);
    ::close(stranger);
}

TEST_F(AttachServerTest, AnotherUsersSocketIsReplacedAndSaid) {
    // Made by this test's user, so another user's to a door that runs as uid + 1.
    const int planted = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(path);
    ASSERT_EQ(::bind(planted, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(planted, 1), 0);  // and it answers
    std::string error;
    ::testing::internal::CaptureStderr();
    const bool offered = platform::offerConsole(path, ::geteuid() + 1, error);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(offered) << error;
    EXPECT_NE(said.find("a socket of another user (uid " + std::to_string(::geteuid()) + ") was there; replaced"),
              std::string::npos)
        << said;
    ::close(planted);
}

// A listener whose queue of waiting connects is full, as a stopped door's is.
int fullListener(const std::string& at, std::vector<int>& waiting) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unixAddress(at);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 0) != 0) return -1;
    for (int i = 0; i < 64; ++i) {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(c);
            break;
        }
        waiting.push_back(c);
    }
    return fd;
}

TEST_F(AttachServerTest, ABusyDoorIsLeftAloneWithoutWaitingForIt) {
    std::vector<int> waiting;
    const int busy = fullListener(path, waiting);
    ASSERT_GE(busy, 0);
    // In a child, so that a look that waits for good ends the child, not the tests.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string error;
        const bool offered = platform::offerConsole(path, error);
        _exit(!offered && error == "another door answers on it (busy)" ? 0 : 1);
    }
    int status = -1;
    for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i) ::usleep(50'000);
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the look at a busy door never came back";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(dir.exists("console.sock"));
    for (int c : waiting) ::close(c);
    ::close(busy);
}

TEST_F(AttachServerTest, OnlyTheDoorsOwnUserIsLetIn) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(platform::peerHasUser(pair[0], ::geteuid()));
    EXPECT_FALSE(platform::peerHasUser(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(platform::peerHasUser(pipeFds[0], ::geteuid()));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// The sysop's side of F5: answers the door's request with these descriptors.
void lendOnRequest(int fd, int input, int output) {
    pollfd p{fd, POLLIN, 0};
    std::string got;
    while (parse(attach::Direction::FromDoor, got).types.find(attach::MSG_LEND_TERMINAL) == std::string::npos &&
           ::poll(&p, 1, 5000) == 1) {
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        got.append(buffer, n);
    }
    attach::sendTerminal(fd, input, output);
}

TEST_F(AttachServerTest, F5FromASysopBorrowsHisTerminalOnlyATerminal) {
    offer();
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct Case {
        const char* what;
        int input, output;
        bool lent;
    };
    const Case cases[] = {{"a terminal", slave, slave, true}, {"a pipe", pipeFds[0], pipeFds[1], false}};
    for (const Case& c : cases) {
        const int sysop = connectSysop();
        EXPECT_FALSE(platform::attachedTerminalWanted()) << c.what;
        std::string keys;
        attach::appendKey(keys, {platform::EXTENDED_KEY, platform::scan::functionKey(platform::scan::F1, 5)});
        sendBytes(sysop, keys);
        platform::releaseTimeSlice(0);
        ASSERT_TRUE(platform::attachedTerminalWanted()) << c.what;
        std::thread lender(lendOnRequest, sysop, c.input, c.output);
        const auto handles = platform::borrowAttachedTerminal();
        lender.join();
        EXPECT_EQ(handles.input >= 0 && ::isatty(handles.input), c.lent) << c.what;
        EXPECT_EQ(handles.output >= 0, c.lent) << c.what;
        platform::giveBackAttachedTerminal();
        EXPECT_NE(parse(attach::Direction::FromDoor, received(sysop)).types.find(attach::MSG_TERMINAL_BACK),
                  std::string::npos)
            << c.what;
        EXPECT_FALSE(platform::attachedTerminalWanted()) << c.what;
        ::close(sysop);
        platform::releaseTimeSlice(0);
    }
    ::close(master);
    ::close(slave);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
