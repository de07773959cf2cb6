// The host wires on real descriptors: socket pairs for fd:N and telnet, a loopback
// listener, pipes as stdio in a child process, a pseudo-terminal as a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/idle.h"
#include "platform/host/signals.h"
#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/line_state.h"
#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/telnet_codes.h"
#include "platform/host/wire/wires.h"
#include "platform/platform.h"

namespace {

using namespace std::literals;
namespace tn = platform::telnet;

// A guard against a hang, not a measure: every wait here ends long before it.
constexpr int GUARD_MS = 5000;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A pseudo-terminal's master side, its slave ready to open; -1 when there is none.
int openPtyMaster() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    return master;
}

// Waits as the door's time-slice release does, which also lets the wires ask
// their hosts anew.
bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    const bool ready = ::poll(&p, 1, GUARD_MS) == 1;
    platform::releaseTimeSlice(0);
    return ready;
}

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ASSERT_TRUE(waitFor(fd, POLLOUT));
        const ssize_t n = ::write(fd, data.data(), data.size());
        ASSERT_GT(n, 0);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What the descriptor holds right now (a socket pair delivers at once).
std::string readNow(int fd) {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
}

// Everything the wire has queued, read at the peer, flushing again whenever the
// peer finds nothing, until a flush brings nothing more.
std::string drainThrough(platform::Wire& wire, int peer) {
    std::string got;
    for (;;) {
        std::string more = readNow(peer);
        if (more.empty()) {
            wire.flush();
            more = readNow(peer);
            if (more.empty()) return got;
        }
        got += more;
    }
}

// Exactly n bytes, or fewer when the other side ends or nothing comes.
std::string readExactly(int fd, std::size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n && waitFor(fd, POLLIN)) {
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

bool peerSeesEnd(int fd) {
    char c;
    return waitFor(fd, POLLIN) && ::read(fd, &c, 1) <= 0;
}

std::string receiveAll(platform::Wire& wire) {
    std::string got;
    std::uint8_t b;
    while (wire.receiveByte(b)) got.push_back(static_cast<char>(b));
    return got;
}

void sendAll(platform::Wire& wire, std::string_view data) {
    for (char c : data) {
        ASSERT_TRUE(wire.canSend());
        wire.sendByte(static_cast<std::uint8_t>(c));
    }
}

// The door's end goes to the wire (which closes it); the test keeps the peer.
struct SocketPair {
    int door = -1;
    int peer = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        peer = fds[1];
    }
    ~SocketPair() { closePeer(); }
    void closePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    std::string fdValue(std::string_view prefix = "") const {
        return std::string(prefix) + "fd:" + std::to_string(door);
    }
};

std::unique_ptr<platform::HostWire> open(const std::string& value) {
    std::string error;
    auto wire = platform::openWire(value, error);
    EXPECT_TRUE(wire) << error;
    return wire;
}

// Runs `body` in a child process and gives its exit code (128 + signal when killed).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A TCP socket on a loopback port the host chose: listening, or only bound (a
// connect to it is then refused, and no one else can take the port meanwhile).
struct LoopbackPort {
    static constexpr int NOT_LISTENING = -1;
    int fd = -1;
    std::uint16_t port = 0;
    explicit LoopbackPort(int backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        if (backlog != NOT_LISTENING) {
            EXPECT_EQ(::listen(fd, backlog), 0);
        }
        socklen_t len = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
        port = ntohs(at.sin_port);
    }
    ~LoopbackPort() { ::close(fd); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // A client of this port, connected (the kernel answers from the backlog).
    int connectClient() const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(port);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        return client;
    }
};

// ---------------------------------------------------------------- fd:N

TEST(FdWire, CarriesBytesBothWays) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    std::uint8_t b;
    EXPECT_FALSE(wire->receiveByte(b));
    writeAll(line.peer, "hello\xff\x00"sv);
    EXPECT_EQ(receiveAll(*wire), "hello\xff\x00"sv);
    sendAll(*wire, "world\xe3");
    EXPECT_TRUE(wire->descriptors().outputPending);
    wire->flush();
    EXPECT_FALSE(wire->descriptors().outputPending);
    EXPECT_EQ(readNow(line.peer), "world\xe3");
    EXPECT_TRUE(wire->carrier());
    EXPECT_EQ(wire->descriptors().input, line.door);
    EXPECT_EQ(wire->descriptors().output, line.door);
    EXPECT_EQ(wire->describe(), "descriptor " + std::to_string(line.door));
}

TEST(FdWire, FullReceiveBufferLeavesTheRestInTheSocket) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    std::string sent;
    for (int i = 0; i < 10000; ++i) sent.push_back(static_cast<char>(i * 7 % 251));
    writeAll(line.peer, sent);

    auto inSocket = [&] {
        int n = -1;
        ::ioctl(line.door, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    };
    std::string got;
    std::uint8_t b;
    ASSERT_TRUE(wire->receiveByte(b));
    got.push_back(static_cast<char>(b));
    const std::size_t left = inSocket();
    EXPECT_EQ(left, sent.size() - platform::DescriptorWire::RECEIVE_CAPACITY);
    // Nothing more is read from the host while the buffer still holds bytes.
    while (got.size() < platform::DescriptorWire::RECEIVE_CAPACITY && wire->receiveByte(b))
        got.push_back(static_cast<char>(b));
    EXPECT_EQ(inSocket(), left);
    got += receiveAll(*wire);
    EXPECT_EQ(got, sent);
}

TEST(FdWire, EndOfFileIsCarrierLostAfterWhatWasSent) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    writeAll(line.peer, "ab");
    line.closePeer();
    EXPECT_TRUE(wire->carrier());  // "ab" is still to be handed out
    EXPECT_EQ(receiveAll(*wire), "ab");
    EXPECT_FALSE(wire->carrier());
    EXPECT_FALSE(wire->carrier());
    EXPECT_EQ(wire->descriptors().input, -1);  // a descriptor at end of file is not waited on
}

TEST(FdWire, SendingToAGoneCallerLosesCarrierWithoutSigpipe) {
    struct sigaction saved {}, fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, &saved);  // a SIGPIPE would end this test binary

    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    line.closePeer();
    sendAll(*wire, "anyone there?");
    wire->flush();
    EXPECT_FALSE(wire->carrier());
    // A dead line takes and drops everything, so nobody waits on it.
    for (int i = 0; i < 3 * static_cast<int>(platform::DescriptorWire::SEND_CAPACITY); ++i) {
        ASSERT_TRUE(wire->canSend());
        wire->sendByte('x');
    }
    EXPECT_FALSE(wire->descriptors().outputPending);

    ::sigaction(SIGPIPE, &saved, nullptr);
}

TEST(FdWire, DtrLowSendsWhatIsQueuedAndCloses) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    sendAll(*wire, "bye");
    wire->setDtr(false);
    EXPECT_EQ(readNow(line.peer), "bye");
    EXPECT_TRUE(peerSeesEnd(line.peer));
    EXPECT_FALSE(wire->carrier());
    wire->setDtr(true);  // a hung-up line stays down
    EXPECT_FALSE(wire->carrier());
    EXPECT_TRUE(wire->canSend());
    EXPECT_EQ(::fcntl(line.door, F_GETFD), -1);  // closed
}

TEST(FdWire, SetsCloseOnExecAndLeavesASocketsStatusFlags) {
    SocketPair line;
    const int flagsBefore = ::fcntl(line.door, F_GETFL);
    ASSERT_EQ(::fcntl(line.door, F_GETFD) & FD_CLOEXEC, 0);
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    EXPECT_NE(::fcntl(line.door, F_GETFD) & FD_CLOEXEC, 0);
    // The description may be the parent's too; it is not made non-blocking.
    EXPECT_EQ(::fcntl(line.door, F_GETFL), flagsBefore);
}

// Only a socket or a terminal carries a caller: anything else would read as one
// who hung up at once. The refused descriptor is left open and as it was.
TEST(FdWire, ADescriptorThatIsNoLineIsRefusedAndLeftAsItWas) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    char fileName[] = "/tmp/fd-wire-XXXXXX";
    const int file = ::mkstemp(fileName);
    ASSERT_GE(file, 0);
    ::unlink(fileName);
    const struct {
        const char* what;
        int fd;
        const char* kind;
    } cases[] = {
        {"an ordinary file", file, "an ordinary file"},
        {"a directory", ::open("/tmp", O_RDONLY | O_DIRECTORY), "a directory"},
        {"/dev/null", ::open("/dev/null", O_RDWR), "a device that is no terminal"},
        {"a pipe's write end", pipeEnds[1], "a pipe"},
        {"a pipe's read end", pipeEnds[0], "a pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.fd, 0);
        const std::string value = "fd:" + std::to_string(c.fd);
        std::string error;
        EXPECT_FALSE(platform::openWire(value, error));
        EXPECT_EQ(error, value + ": descriptor " + std::to_string(c.fd) + " is neither a socket nor a terminal (" +
                             c.kind + ")");
        EXPECT_EQ(::fcntl(c.fd, F_GETFD), 0);  // still open, close-on-exec not set
        ::close(c.fd);
    }
}

TEST(FdWire, ATerminalIsALine) {
    const int master = openPtyMaster();
    ASSERT_GE(master, 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    std::string error;
    auto wire = platform::openWire("fd:" + std::to_string(slave), error);
    ASSERT_TRUE(wire) << error;
    sendAll(*wire, "over the pty");
    wire->flush();
    char got[64] = {};
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, GUARD_MS), 1);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(::read(master, got, sizeof got))), "over the pty");
    wire.reset();
    ::close(master);
}

TEST(FdWire, SendQueueIsBoundedAndNothingIsLost) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    std::string sent;
    // The peer does not read: the host fills up, then the wire's own queue.
    while (wire->canSend()) {
        const char c = static_cast<char>(sent.size() % 253);
        wire->sendByte(static_cast<std::uint8_t>(c));
        sent.push_back(c);
        if (sent.size() % 1000 == 0) wire->flush();
        ASSERT_LT(sent.size(), 100'000'000u);
    }
    wire->flush();
    EXPECT_FALSE(wire->canSend());
    EXPECT_TRUE(wire->descriptors().outputPending);
    const std::string got = drainThrough(*wire, line.peer);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(wire->descriptors().outputPending);
}

TEST(FdWire, ARunIsTakenUpToAFullBufferAndNothingIsLost) {
    SocketPair line;
    auto wire = open(line.fdValue());
    ASSERT_TRUE(wire);
    std::string run;
    for (std::size_t i = 0; i < 3 * platform::DescriptorWire::SEND_CAPACITY; ++i)
        run.push_back(static_cast<char>(i % 251));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(run.data());
    // A run ends where the buffer was handed over; the next one goes on from there.
    std::size_t taken = wire->trySendRun(bytes, run.size());
    EXPECT_EQ(taken, platform::DescriptorWire::SEND_CAPACITY);
    std::string got;
    while (taken < run.size()) {
        const std::size_t n = wire->trySendRun(bytes + taken, run.size() - taken);
        if (n == 0) got += drainThrough(*wire, line.peer);  // the host is full: let the peer read
        taken += n;
        ASSERT_LE(taken, run.size());
    }
    wire->flush();
    got += drainThrough(*wire, line.peer);
    EXPECT_EQ(got, run);
}

// A door showing a long screen to a fast reader never waits, and hands its output
// over only when its queue is full: the caller's Ctrl-S must still come in within
// the look interval's output, by single bytes and by runs alike.
TEST(FdWire, AWireThatOnlySendsStillSeesTheCallersKeys) {
    using platform::DescriptorWire;
    static_assert(DescriptorWire::INPUT_LOOK_INTERVAL < DescriptorWire::SEND_CAPACITY);
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "runs" : "single bytes");
        SocketPair line;
        auto wire = open(line.fdValue());
        ASSERT_TRUE(wire);
        std::uint8_t b = 0;
        EXPECT_FALSE(wire->receiveByte(b));  // the host had nothing: quiet until a wait
        ASSERT_EQ(::write(line.peer, "\x13", 1), 1);
        const std::string out(DescriptorWire::INPUT_LOOK_INTERVAL, 'x');
        if (runs) {
            std::size_t taken = 0;
            while (taken < out.size())
                taken += wire->trySendRun(reinterpret_cast<const std::uint8_t*>(out.data()) + taken,
                                          std::min<std::size_t>(100, out.size() - taken));
        } else {
            sendAll(*wire, out);
        }
        ASSERT_TRUE(wire->receiveByte(b));
        EXPECT_EQ(b, 0x13);
        EXPECT_TRUE(wire->descriptors().outputPending) << "seen before any hand-over";
    }
}

// ---------------------------------------------------------------- stdio

// Child exit codes: which check failed.
enum StdioCheck { STDIO_OK, STDIO_OPEN, STDIO_NONBLOCK, STDIO_FDS, STDIO_IN, STDIO_OUT, STDIO_RESTORED, STDIO_HANGUP };

TEST(StdioWire, ReadsZeroWritesOneAndPutsTheFlagsBack) {
    const int code = inChild([] {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return int(STDIO_OPEN);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[0]);
        ::close(out[1]);
        std::string error;
        auto wire = platform::openWire("stdio", error);
        if (!wire) return int(STDIO_OPEN);
        if (!(::fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) || !(::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK))
            return int(STDIO_NONBLOCK);
        if (wire->descriptors().input != STDIN_FILENO || wire->descriptors().output != STDOUT_FILENO) return int(STDIO_FDS);
        if (::write(in[1], "ping", 4) != 4 || receiveAll(*wire) != "ping") return int(STDIO_IN);
        for (char c : "pong"sv) wire->sendByte(static_cast<std::uint8_t>(c));
        wire->flush();
        if (readExactly(out[0], 4) != "pong") return int(STDIO_OUT);
        wire.reset();
        if ((::fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) || (::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK))
            return int(STDIO_RESTORED);
        if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) return int(STDIO_RESTORED);  // left open at the end

        // A hang-up lets go of the caller's line: its reader sees the end.
        wire = platform::openWire("stdio", error);
        if (!wire) return int(STDIO_OPEN);
        wire->setDtr(false);
        if (!peerSeesEnd(out[0]) || wire->carrier()) return int(STDIO_HANGUP);
        return int(STDIO_OK);
    });
    EXPECT_EQ(code, STDIO_OK);
}

TEST(StdioWire, AReaderGoneIsCarrierLostNotADeadDoor) {
    const int code = inChild([] {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return 1;
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::signal(SIGPIPE, SIG_DFL);
        std::string error;
        auto wire = platform::openWire("stdio", error);
        if (!wire) return 2;
        for (char c : "hello"sv) wire->sendByte(static_cast<std::uint8_t>(c));
        wire->flush();
        return wire->carrier() ? 3 : 0;
    });
    EXPECT_EQ(code, 0);  // 128 + SIGPIPE had the write killed it
}

// A terminal on stdio shares one description with the shell that started the door:
// raw and non-blocking while the wire lives, as it was once the process has ended.
TEST(StdioWire, ATerminalIsGivenBackAtExit) {
    const int master = openPtyMaster();
    ASSERT_GE(master, 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_EQ(::fcntl(terminal, F_GETFL) & O_NONBLOCK, 0);

    const int code = inChild([&] {
        ::dup2(terminal, STDIN_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        std::string error;
        platform::HostWire* wire = platform::openWire("stdio", error).release();  // left for the exit
        if (!wire) return 1;
        termios during{};
        ::tcgetattr(STDIN_FILENO, &during);
        if (during.c_lflag & (ICANON | ECHO | ISIG)) return 2;
        if (!(::fcntl(terminal, F_GETFL) & O_NONBLOCK)) return 3;
        std::exit(0);
    });
    EXPECT_EQ(code, 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(::fcntl(terminal, F_GETFL) & O_NONBLOCK, 0);
    ::close(terminal);
    ::close(master);
}

// ---------------------------------------------------------------- listen

struct ListenCase {
    const char* prefix;
    const char* describedAs;
};

class ListenWire : public testing::TestWithParam<ListenCase> {};

TEST_P(ListenWire, TakesOneCallerAndStopsListening) {
    std::string address;
    int client = -1;
    auto connectClient = [&](const std::string& where) {
        address = where;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(where.substr(where.rfind(':') + 1))));
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the handshake from the backlog before any accept.
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    };
    std::string error;
    auto wire = platform::openWire(std::string(GetParam().prefix) + "listen:127.0.0.1:0", error, connectClient);
    ASSERT_TRUE(wire) << error;
    ASSERT_GE(client, 0);
    EXPECT_TRUE(address.starts_with("127.0.0.1:")) << address;
    EXPECT_EQ(wire->describe(), GetParam().describedAs + address);

    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(wire->descriptors().input, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);

    writeAll(client, "k");
    ASSERT_TRUE(waitFor(wire->descriptors().input, POLLIN));
    EXPECT_EQ(receiveAll(*wire), "k");
    sendAll(*wire, "ok");
    wire->flush();
    const std::string got = readExactly(client, GetParam().prefix == "telnet+"sv ? 17 : 2);
    EXPECT_TRUE(got.ends_with("ok")) << got.size();

    // The listener is gone: a second caller is refused.
    sockaddr_in again{};
    again.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &again.sin_addr);
    again.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(::connect(second, reinterpret_cast<sockaddr*>(&again), sizeof again), 0);
    ::close(second);

    wire->setDtr(false);
    EXPECT_TRUE(peerSeesEnd(client));
    ::close(client);
}

INSTANTIATE_TEST_SUITE_P(Plain, ListenWire, testing::Values(ListenCase{"", "TCP on "}));
INSTANTIATE_TEST_SUITE_P(Telnet, ListenWire, testing::Values(ListenCase{"telnet+", "telnet on "}));

TEST(ListenWireErrors, APortInUseIsReportedBeforeAnyWait) {
    const LoopbackPort taken(1);
    const std::string value = "listen:" + taken.address();

    bool waited = false;
    std::string error;
    auto wire = platform::openWire(value, error, [&](const std::string&) { waited = true; });
    EXPECT_FALSE(wire);
    EXPECT_FALSE(waited);
    EXPECT_TRUE(error.starts_with(value + ": cannot listen on 127.0.0.1:")) << error;
}

// ---------------------------------------------------------------- telnet

const std::string OFFERS = bytes({tn::IAC, tn::WILL, tn::OPTION_BINARY, tn::IAC, tn::DO, tn::OPTION_BINARY,
                                  tn::IAC, tn::WILL, tn::OPTION_ECHO, tn::IAC, tn::WILL,
                                  tn::OPTION_SUPPRESS_GO_AHEAD, tn::IAC, tn::DO, tn::OPTION_SUPPRESS_GO_AHEAD});

// A layer over fd:N on a socket pair, the test at the caller's end.
class LayerOnSocket : public testing::Test {
protected:
    void openWith(std::string_view prefix) {
        wire = open(line.fdValue(prefix));
        ASSERT_TRUE(wire);
    }
    // The peer's bytes, then what the door decodes of them.
    std::string exchange(std::string_view fromPeer) {
        writeAll(line.peer, fromPeer);
        return receiveAll(*wire);
    }
    // The door's bytes, then what the peer gets of them.
    std::string sent(std::string_view fromDoor) {
        sendAll(*wire, fromDoor);
        wire->flush();
        return readNow(line.peer);
    }
    SocketPair line;
    std::unique_ptr<platform::HostWire> wire;
};

class TelnetWire : public LayerOnSocket {
protected:
    void SetUp() override {
        openWith("telnet+");
        offers = readNow(line.peer);
    }
    std::string offers;
};

TEST_F(TelnetWire, OffersBinaryEchoAndNoGoAheadAtOnce) {
    EXPECT_EQ(offers, OFFERS);
    EXPECT_EQ(wire->describe(), "telnet on descriptor " + std::to_string(line.door));
}

TEST_F(TelnetWire, AgreeingToTheOffersBringsNoFurtherReplies) {
    const std::string agreed = bytes({tn::IAC, tn::DO, tn::OPTION_BINARY, tn::IAC, tn::WILL, tn::OPTION_BINARY,
                                      tn::IAC, tn::DO, tn::OPTION_ECHO, tn::IAC, tn::DO,
                                      tn::OPTION_SUPPRESS_GO_AHEAD, tn::IAC, tn::WILL,
                                      tn::OPTION_SUPPRESS_GO_AHEAD});
    EXPECT_EQ(exchange(agreed + "k"), "k");
    wire->flush();
    EXPECT_EQ(readNow(line.peer), "");
}

TEST_F(TelnetWire, IacIsDoubledOutAndUndoubledIn) {
    sendAll(*wire, "a\xff" "b");
    wire->flush();
    EXPECT_EQ(readNow(line.peer), "a\xff\xff" "b");
    EXPECT_EQ(exchange("x\xff\xff" "y"), "x\xff" "y");
}

struct EnterCase {
    std::vector<std::string_view> reads;  // what the peer sends, one read each
    std::string_view decoded;
};

class TelnetEnter : public TelnetWire, public testing::WithParamInterface<EnterCase> {};

TEST_P(TelnetEnter, IsOneCarriageReturn) {
    std::string got;
    for (std::string_view part : GetParam().reads) got += exchange(part);
    EXPECT_EQ(got, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Forms, TelnetEnter,
                         testing::Values(EnterCase{{"a\r\0b"sv}, "a\rb"sv},
                                         EnterCase{{"a\r\nb"sv}, "a\rb"sv},
                                         EnterCase{{"\r\r\n\r\0"sv}, "\r\r\r"sv},
                                         EnterCase{{"a\r"sv, "\0b"sv}, "a\rb"sv},
                                         EnterCase{{"a\r"sv, "\nb"sv}, "a\rb"sv},
                                         EnterCase{{"a\nb\0c"sv}, "a\nb\0c"sv}));

struct RefusalCase {
    std::uint8_t request;
    std::uint8_t option;
    std::uint8_t reply;
};

class TelnetRefusal : public TelnetWire, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TelnetRefusal, UnknownOptionsAreRefused) {
    EXPECT_EQ(exchange(bytes({tn::IAC, GetParam().request, GetParam().option}) + "z"), "z");
    EXPECT_EQ(readNow(line.peer), bytes({tn::IAC, GetParam().reply, GetParam().option}));
}

INSTANTIATE_TEST_SUITE_P(Options, TelnetRefusal,
                         testing::Values(RefusalCase{tn::DO, tn::OPTION_TERMINAL_TYPE, tn::WONT},
                                         RefusalCase{tn::WILL, tn::OPTION_WINDOW_SIZE, tn::DONT},
                                         RefusalCase{tn::WILL, tn::OPTION_ECHO, tn::DONT}));

// A client that turned an offer down and then asks for it itself: the door takes up
// its own options when asked, its echo among them, not only as answers to its offers.
struct RequestCase {
    const char* what;
    std::uint8_t refusal;
    std::uint8_t request;
    std::uint8_t option;
    std::uint8_t agreement;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.what; }

class TelnetRequest : public TelnetWire, public testing::WithParamInterface<RequestCase> {};

TEST_P(TelnetRequest, OptionsTheDoorOffersAreAgreedToWhenTheClientAsks) {
    const RequestCase& c = GetParam();
    EXPECT_EQ(exchange(bytes({tn::IAC, c.refusal, c.option}) + "a"), "a");
    EXPECT_EQ(readNow(line.peer), "") << "a refusal of an offer is not answered";
    EXPECT_EQ(exchange(bytes({tn::IAC, c.request, c.option}) + "b"), "b");
    EXPECT_EQ(readNow(line.peer), bytes({tn::IAC, c.agreement, c.option}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, TelnetRequest,
    testing::Values(RequestCase{"DO ECHO", tn::DONT, tn::DO, tn::OPTION_ECHO, tn::WILL},
                    RequestCase{"DO BINARY", tn::DONT, tn::DO, tn::OPTION_BINARY, tn::WILL},
                    RequestCase{"DO SUPPRESS-GO-AHEAD", tn::DONT, tn::DO, tn::OPTION_SUPPRESS_GO_AHEAD, tn::WILL},
                    RequestCase{"WILL BINARY", tn::WONT, tn::WILL, tn::OPTION_BINARY, tn::DO},
                    RequestCase{"WILL SUPPRESS-GO-AHEAD", tn::WONT, tn::WILL, tn::OPTION_SUPPRESS_GO_AHEAD, tn::DO}),
    [](const testing::TestParamInfo<RequestCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(TelnetWire, NegotiationSplitAcrossReads) {
    EXPECT_EQ(exchange(bytes({tn::IAC})), "");
    EXPECT_EQ(exchange(bytes({tn::DO})), "");
    EXPECT_EQ(readNow(line.peer), "");
    EXPECT_EQ(exchange(bytes({tn::OPTION_TERMINAL_TYPE}) + "q"), "q");
    EXPECT_EQ(readNow(line.peer), bytes({tn::IAC, tn::WONT, tn::OPTION_TERMINAL_TYPE}));
}

TEST_F(TelnetWire, SubnegotiationsAreIgnored) {
    const std::string sub = bytes({tn::IAC, tn::SB, tn::OPTION_TERMINAL_TYPE, 0, 'A', 'N', 'S', 'I', tn::IAC, tn::SE});
    EXPECT_EQ(exchange("a" + sub + "b"), "ab");
    EXPECT_TRUE(wire->carrier());
}

TEST_F(TelnetWire, ALoneCrGoesOutAsCrNulUntilBinaryIsAgreed) {
    sendAll(*wire, "\ra\r\n");
    wire->flush();
    EXPECT_EQ(readNow(line.peer), "\r\0a\r\n"sv);
    exchange(bytes({tn::IAC, tn::DO, tn::OPTION_BINARY}));
    sendAll(*wire, "\ra");
    wire->flush();
    EXPECT_EQ(readNow(line.peer), "\ra");
}

TEST_F(TelnetWire, UnofferedCompressionEndsTheLine) {
    const std::string start = bytes({tn::IAC, tn::SB, tn::OPTION_COMPRESS2, tn::IAC, tn::SE});
    EXPECT_EQ(exchange("a" + start + "not deflate data"), "");
    EXPECT_FALSE(wire->carrier());
}

TEST_F(TelnetWire, SendBufferHoldsAFewKilobytesAndLosesNothing) {
    std::size_t sent = 0;
    while (wire->canSend()) {
        wire->sendByte(tn::IAC);
        if (++sent % 1000 == 0) wire->flush();
        ASSERT_LT(sent, 100'000'000u);
    }
    wire->flush();
    EXPECT_FALSE(wire->canSend());
    const std::string got = drainThrough(*wire, line.peer);
    EXPECT_EQ(got, std::string(2 * sent, '\xff'));
    EXPECT_FALSE(wire->descriptors().outputPending);
}

TEST_F(TelnetWire, CarrierAndHangUpFollowTheLineBelow) {
    EXPECT_TRUE(wire->carrier());
    sendAll(*wire, "bye");
    wire->setDtr(false);
    EXPECT_EQ(readNow(line.peer), "bye");
    EXPECT_TRUE(peerSeesEnd(line.peer));
    EXPECT_FALSE(wire->carrier());
}

// ---------------------------------------------------------------- connect

struct ConnectCase {
    const char* prefix;
    const char* describedAs;
    bool offers;  // the telnet offers come first
};

class ConnectWire : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectWire, ConnectsOnceAndCarriesTheCallLikeASocket) {
    LoopbackPort bbs(1);
    auto wire = open(GetParam().prefix + "connect:"s + bbs.address());
    ASSERT_TRUE(wire);
    const int door = ::accept4(bbs.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(door, 0);
    EXPECT_EQ(wire->describe(), GetParam().describedAs + bbs.address());

    const int fd = wire->descriptors().input;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // non-blocking only while connecting
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);

    const std::string offers = GetParam().offers ? OFFERS : "";
    EXPECT_EQ(readExactly(door, offers.size()), offers);
    writeAll(door, "k");
    ASSERT_TRUE(waitFor(fd, POLLIN));
    EXPECT_EQ(receiveAll(*wire), "k");
    sendAll(*wire, "ok");
    wire->flush();
    EXPECT_EQ(readExactly(door, 2), "ok");
    EXPECT_TRUE(wire->carrier());

    wire->setDtr(false);
    EXPECT_TRUE(peerSeesEnd(door));
    EXPECT_FALSE(wire->carrier());
    ::close(door);
}

INSTANTIATE_TEST_SUITE_P(Plain, ConnectWire, testing::Values(ConnectCase{"", "TCP to ", false}));
INSTANTIATE_TEST_SUITE_P(Telnet, ConnectWire, testing::Values(ConnectCase{"telnet+", "telnet on ", true}));

TEST(ConnectWireEnd, TheBbsClosingIsCarrierLostAfterWhatItSent) {
    LoopbackPort bbs(1);
    auto wire = open("connect:" + bbs.address());
    ASSERT_TRUE(wire);
    const int door = ::accept4(bbs.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(door, 0);
    writeAll(door, "ab");
    ::close(door);
    ASSERT_TRUE(waitFor(wire->descriptors().input, POLLIN));
    EXPECT_TRUE(wire->carrier());
    EXPECT_EQ(receiveAll(*wire), "ab");
    EXPECT_FALSE(wire->carrier());
}

TEST(ConnectWireErrors, ARefusedPortSaysSo) {
    const LoopbackPort closed(LoopbackPort::NOT_LISTENING);
    for (const char* prefix : {"", "telnet+", "utf8+telnet+"}) {
        const std::string value = prefix + "connect:"s + closed.address();
        std::string error;
        EXPECT_FALSE(platform::openWire(value, error));
        EXPECT_EQ(error, value + ": cannot connect to " + closed.address() + ": Connection refused");
    }
    // The address as the sysop wrote it, IPv6 in brackets, whatever the host says of it.
    const std::string v6 = "[::1]:" + std::to_string(closed.port);
    std::string error;
    EXPECT_FALSE(platform::openWire("connect:" + v6, error));
    EXPECT_TRUE(error.starts_with("connect:" + v6 + ": cannot connect to " + v6 + ": ")) << error;
}

TEST(ConnectWireErrors, APortThatNeverAnswersIsGivenUpOnInTime) {
    // A backlog of none holds one connection; the next handshake is not answered.
    const LoopbackPort full(0);
    const int first = full.connectClient();
    // In a child with an alarm: a connect without its bound would hang the tests.
    const int code = inChild([&] {
        ::alarm(GUARD_MS / 1000);
        std::string error;
        if (platform::connectToBbs("127.0.0.1", full.port, error, std::chrono::milliseconds(200))) return 1;
        if (error == "cannot connect to " + full.address() + ": Connection timed out") return 0;
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    });
    EXPECT_EQ(code, 0) << "1: connected, 2: another reason, " << 128 + SIGALRM << ": no bound";
    ::close(first);
}

// ---------------------------------------------------------------- utf8+

class Utf8Wire : public LayerOnSocket {
protected:
    void SetUp() override { openWith("utf8+"); }
};

struct Conversion {
    const char* name;
    std::string_view from;
    std::string_view to;
};

TEST_F(Utf8Wire, TheUpperHalfGoesOutAsUtf8AndEverythingElseAsItIs) {
    const Conversion cases[] = {
        {"colour", "\x1b[1;32m", "\x1b[1;32m"},
        {"clear and home", "\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
        {"line end and NUL", "\r\n\0"sv, "\r\n\0"sv},
        {"control codes stay codes", "\x01\x07\x0b\x1b\x7f", "\x01\x07\x0b\x1b\x7f"},
        {"box drawing", "\xc9\xcd\xbb\xb3\xc8\xbc", "╔═╗│╚╝"},
        {"shades and blocks", "\xb0\xb1\xb2\xdb", "░▒▓█"},
        {"letters", "\x80\x82\xe1\x9e", "Çéß₧"},
        {"no-break blank", "\xff", "\xc2\xa0"},
        {"a screen line", "\x1b[0;37m\xb3 Hi \xb3\r\n", "\x1b[0;37m│ Hi │\r\n"},
    };
    for (const Conversion& c : cases) EXPECT_EQ(sent(c.from), c.to) << c.name;
}

TEST_F(Utf8Wire, Utf8ComesInAsThePcCharacterAndEveryBadSequenceAsOneQuestionMark) {
    const Conversion cases[] = {
        {"keys and sequences", "q\r\x1b[A\x0b\x13\x7f", "q\r\x1b[A\x0b\x13\x7f"},
        {"letters", "ßéÇ", "\xe1\x82\x80"},
        {"box drawing", "│╔", "\xb3\xc9"},
        {"no-break blank", "\xc2\xa0", "\xff"},
        {"not in the set", "€😀", "??"},
        {"pictures of control codes", "☺←♪‼⌂", "?????"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "?"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "?"},
        {"lone continuation", "\x80" "a", "?a"},
        {"cut short", "\xe2\x94" "a", "?a"},
        {"cut short by ESC", "\xe2\x1b[B", "?\x1b[B"},
        {"cut short by a character", "\xe2ß", "?\xe1"},
        {"never a lead", "\xfe\xff", "??"},
    };
    for (const Conversion& c : cases) EXPECT_EQ(exchange(c.from), c.to) << c.name;
}

TEST_F(Utf8Wire, ACharacterSplitAcrossReadsArrivesWhole) {
    EXPECT_EQ(exchange("a\xe2"), "a");
    EXPECT_EQ(exchange("\x95"), "");
    EXPECT_EQ(exchange("\x94" "b"), "\xc9" "b");
}

TEST_F(Utf8Wire, IsDrainedOnlyWhenEveryConvertedByteWasHandedOn) {
    EXPECT_TRUE(wire->drained());
    wire->sendByte(0xB3);
    EXPECT_FALSE(wire->drained());
    EXPECT_TRUE(wire->descriptors().outputPending);
    wire->flush();
    EXPECT_TRUE(wire->drained());
    EXPECT_FALSE(wire->descriptors().outputPending);
    EXPECT_EQ(readNow(line.peer), "│");
}

// The caller does not read: the host fills, then the layer's queue, and the UART
// is told to wait; nothing of the three bytes per character is lost.
TEST_F(Utf8Wire, ASlowCallerHoldsTheDoorBackAndLosesNothing) {
    std::size_t sent = 0;
    while (wire->canSend()) {
        wire->sendByte(0xC9);
        if (++sent % 1000 == 0) wire->flush();
        ASSERT_LT(sent, 100'000'000u);
    }
    wire->flush();
    EXPECT_FALSE(wire->canSend());
    EXPECT_FALSE(wire->drained());
    EXPECT_TRUE(wire->descriptors().outputPending);
    std::string want;
    for (std::size_t i = 0; i < sent; ++i) want += "╔";
    const std::string got = drainThrough(*wire, line.peer);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(wire->drained());
    EXPECT_TRUE(wire->canSend());
}

TEST_F(Utf8Wire, CarrierHangUpAndDescriptorsAreTheLineBelow) {
    EXPECT_EQ(wire->describe(), "UTF-8 over descriptor " + std::to_string(line.door));
    EXPECT_EQ(wire->descriptors().input, line.door);
    EXPECT_EQ(wire->descriptors().output, line.door);
    EXPECT_TRUE(wire->carrier());
    sendAll(*wire, "bye\xe1");
    wire->setDtr(false);
    EXPECT_EQ(readNow(line.peer), "byeß");
    EXPECT_TRUE(peerSeesEnd(line.peer));
    EXPECT_FALSE(wire->carrier());
}

TEST_F(Utf8Wire, TheCallerLeavingIsCarrierLostAfterWhatWasSent) {
    writeAll(line.peer, "ß");
    line.closePeer();
    EXPECT_TRUE(wire->carrier());
    EXPECT_EQ(receiveAll(*wire), "\xe1");
    EXPECT_FALSE(wire->carrier());
}

// Telnet next to the line: its commands pass unconverted, IAC is never doubled
// for a character that UTF-8 carries without a byte FFh.
TEST(Utf8OverTelnet, OnlyTheCallersTextIsConvertedInEitherOrder) {
    for (const char* prefix : {"utf8+telnet+", "telnet+utf8+"}) {
        SocketPair line;
        auto wire = open(line.fdValue(prefix));
        ASSERT_TRUE(wire);
        EXPECT_EQ(readNow(line.peer), OFFERS) << prefix;
        EXPECT_EQ(wire->describe(), "UTF-8 over telnet on descriptor " + std::to_string(line.door));
        sendAll(*wire, "\xc9\xff\ra");
        wire->flush();
        EXPECT_EQ(readNow(line.peer), "╔\xc2\xa0\r\0a"sv) << prefix;
        writeAll(line.peer, "ß\r\0"s + bytes({tn::IAC, tn::DO, tn::OPTION_TERMINAL_TYPE}) + "é");
        EXPECT_EQ(receiveAll(*wire), "\xe1\r\x82") << prefix;
        EXPECT_EQ(readNow(line.peer), bytes({tn::IAC, tn::WONT, tn::OPTION_TERMINAL_TYPE})) << prefix;
    }
}

// ---------------------------------------------------------------- layers by runs

constexpr std::size_t LAYER_QUEUE = 4096;  // what a layer holds before it hands on

// What the layers make of the door's bytes, one byte at a time: a run taken whole
// must come to the same.
std::string telnetEncoded(std::string_view data, bool binary) {
    std::string out;
    bool afterCr = false;
    for (const char c : data) {
        if (afterCr && c != '\n' && !binary) out.push_back('\0');
        out.push_back(c);
        if (c == '\xff') out.push_back('\xff');
        afterCr = c == '\r';
    }
    return out;
}

std::string utf8Encoded(std::string_view data) {
    std::string out;
    for (const char c : data) {
        const auto b = static_cast<std::uint8_t>(c);
        out += b < 0x80 ? std::string(1, c) : platform::cp437ToUtf8(b);
    }
    return out;
}

// Box lines, text, colours, line ends, lone CRs, NUL, FFh alone and in runs, in an
// order that moves every piece across the queues' ends.
std::string mixedScreen(std::size_t size) {
    static constexpr std::string_view PIECES[] = {
        "\xc9\xcd\xcd\xcd\xbb", "plain words ", "\r\n", "\r", "\xff", "\xff\xff\xff", "\x1b[1;33m", "\xb3 ab", "\0"sv,
        "\r\xff", "abcdefgh",
    };
    std::string out;
    std::uint32_t seed = 7;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += PIECES[(seed >> 16) % std::size(PIECES)];
    }
    out.resize(size);
    return out;
}

// The door's bytes in runs of the given sizes in turn, by trySendRun or a byte at
// a time, to a peer that reads at most `bite` bytes whenever the wire takes nothing
// more; everything the peer got, in order.
std::string pushThrough(platform::Wire& wire, int peer, std::string_view data, const std::vector<std::size_t>& runs,
                        bool byRuns, std::size_t bite) {
    std::string got;
    std::size_t at = 0, run = 0, stalls = 0;
    while (at < data.size()) {
        const std::size_t size = std::min(runs[run++ % runs.size()], data.size() - at);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + at;
        for (std::size_t taken = 0; taken < size;) {
            const std::size_t n = byRuns ? wire.trySendRun(bytes + taken, size - taken) : wire.trySend(bytes[taken]);
            taken += n;
            if (n != 0) continue;
            char buf[4096];
            const ssize_t r = ::recv(peer, buf, std::min(bite, sizeof buf), MSG_DONTWAIT);
            if (r > 0) got.append(buf, static_cast<std::size_t>(r));
            wire.flush();
            if (++stalls > 1'000'000) {
                ADD_FAILURE() << "the wire stopped taking bytes at " << at + taken;
                return got;
            }
        }
        at += size;
    }
    wire.flush();
    return got + drainThrough(wire, peer);
}

struct RunCase {
    const char* name;
    const char* prefix;
    bool binary;                     // the peer agrees to DO BINARY first
    std::string data;
    std::vector<std::size_t> runs;   // the sizes the door hands over, in turn
    std::size_t bite;                // the most the peer reads at once
    std::string_view expected = {};  // empty: the byte-at-a-time encoding
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class LayerRuns : public testing::TestWithParam<RunCase> {};

TEST_P(LayerRuns, ComeOutAsTheSameBytesTakenOneAtATime) {
    const RunCase& c = GetParam();
    const bool telnet = std::string_view(c.prefix).find("telnet+") != std::string_view::npos;
    const bool utf8 = std::string_view(c.prefix).find("utf8+") != std::string_view::npos;
    std::string want(c.expected);
    if (want.empty()) want = telnet ? telnetEncoded(utf8 ? utf8Encoded(c.data) : c.data, c.binary) : utf8Encoded(c.data);
    for (const bool byRuns : {true, false}) {
        SCOPED_TRACE(byRuns ? "by runs" : "a byte at a time");
        SocketPair line;
        // The host's own buffer as small as it goes: the layer's queue fills behind it.
        const int small = 1;
        ASSERT_EQ(::setsockopt(line.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        auto wire = open(line.fdValue(c.prefix));
        ASSERT_TRUE(wire);
        if (telnet) {
            EXPECT_EQ(readNow(line.peer), OFFERS);
        }
        if (c.binary) {
            writeAll(line.peer, bytes({tn::IAC, tn::DO, tn::OPTION_BINARY}));
            EXPECT_EQ(receiveAll(*wire), "");
        }
        const std::string got = pushThrough(*wire, line.peer, c.data, c.runs, byRuns, c.bite);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
    }
}

std::string upperHalfEachBeforeA() {
    std::string out;
    for (int b = 0x80; b <= 0xff; ++b) out += {static_cast<char>(b), 'a'};
    return out;
}

// Past the wire below's buffer and the host's, so that the peer holds things up.
constexpr std::size_t LONG = 2 * platform::DescriptorWire::SEND_CAPACITY + 3 * LAYER_QUEUE + 17;

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerRuns,
    testing::Values(
        RunCase{"IAC inside a run", "telnet+", false, "ab\xff" "cd\xff\xff" "e", {100}, LAYER_QUEUE,
                "ab\xff\xff" "cd\xff\xff\xff\xff" "e"},
        RunCase{"CR at a run's end, the next run deciding", "telnet+", false, "a\r\nb\rc", {2}, LAYER_QUEUE,
                "a\r\nb\r\0c"sv},
        RunCase{"CR before IAC and before CR", "telnet+", false, "\r\xff\r\r\n", {100}, LAYER_QUEUE,
                "\r\0\xff\xff\r\0\r\n"sv},
        RunCase{"binary: CR as it is", "telnet+", true, "a\rb\xff\r\n\r", {2, 1}, LAYER_QUEUE, "a\rb\xff\xff\r\n\r"},
        RunCase{"a long screen, the peer taking little at a time", "telnet+", false, mixedScreen(LONG),
                {LAYER_QUEUE, 1, LAYER_QUEUE - 1, 333}, 61},
        RunCase{"a long screen in binary, the peer taking little at a time", "telnet+", true, mixedScreen(LONG),
                {LAYER_QUEUE, 1, LAYER_QUEUE - 1, 333}, 61},
        RunCase{"ASCII short of a word, a word and past it", "utf8+", false,
                "abcdefg\xb3" "abcdefgh\xb3" "abcdefghi\xb3\xb3", {100}, LAYER_QUEUE,
                "abcdefg│abcdefgh│abcdefghi││"},
        RunCase{"two-byte glyphs among three-byte ones", "utf8+", false, "\xff" "x\x80\x80\xc9y", {100}, LAYER_QUEUE,
                "\xc2\xa0x\xc3\x87\xc3\x87╔y"},
        RunCase{"every character of the upper half", "utf8+", false, upperHalfEachBeforeA(), {LAYER_QUEUE}, LAYER_QUEUE},
        RunCase{"a long screen in UTF-8, the peer taking little at a time", "utf8+", false, mixedScreen(LONG),
                {LAYER_QUEUE, 1, LAYER_QUEUE - 1, 333}, 61},
        RunCase{"a long screen in UTF-8 over telnet", "utf8+telnet+", false, mixedScreen(LONG),
                {LAYER_QUEUE, 1, LAYER_QUEUE - 1, 333}, 61}),
    [](const testing::TestParamInfo<RunCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// The wire below counts only what it was handed towards its look interval, so over
// a layer the caller's Ctrl-S comes in within that and what each layer holds.
TEST(Layers, TheCallersKeysComeInWhileTheDoorOnlySends) {
    using platform::DescriptorWire;
    for (const auto& [prefix, layers] : {std::pair{"telnet+", 1}, {"utf8+", 1}, {"utf8+telnet+", 2}}) {
        SCOPED_TRACE(prefix);
        SocketPair line;
        auto wire = open(line.fdValue(prefix));
        ASSERT_TRUE(wire);
        std::uint8_t b = 0;
        EXPECT_FALSE(wire->receiveByte(b));  // the host had nothing: quiet until a wait
        ASSERT_EQ(::write(line.peer, "\x13", 1), 1);
        const std::string out(DescriptorWire::INPUT_LOOK_INTERVAL + layers * LAYER_QUEUE, 'x');
        for (std::size_t taken = 0, calls = 0; taken < out.size(); ++calls) {
            ASSERT_LT(calls, out.size()) << "the wire stopped taking bytes at " << taken;
            taken += wire->trySendRun(reinterpret_cast<const std::uint8_t*>(out.data()) + taken,
                                      std::min<std::size_t>(100, out.size() - taken));
        }
        ASSERT_TRUE(wire->receiveByte(b));
        EXPECT_EQ(b, 0x13);
        EXPECT_TRUE(wire->descriptors().outputPending) << "seen before any hand-over";
    }
}

// ---------------------------------------------------------------- device

TEST(DeviceWire, PseudoTerminalIsRawAndFallsBackToEndOfFile) {
    int master = openPtyMaster();
    ASSERT_GE(master, 0);
    const std::string path = ::ptsname(master);

    auto wire = open(path);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->describe(), "serial device " + path);
    EXPECT_NE(::fcntl(wire->descriptors().input, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(wire->carrier());  // no modem lines on a pty: open until end of file

    // No line editing, no signals, no CR or LF translation either way.
    writeAll(master, "a\rb\x03\x7f\n");
    ASSERT_TRUE(waitFor(wire->descriptors().input, POLLIN));
    EXPECT_EQ(receiveAll(*wire), "a\rb\x03\x7f\n");
    sendAll(*wire, "x\ny\r");
    wire->flush();
    EXPECT_EQ(readExactly(master, 4), "x\ny\r");

    ::close(master);
    platform::releaseTimeSlice(0);  // the wire asks its host once per wait
    EXPECT_FALSE(wire->carrier());
}

// Without DCD to read (a three-wire cable, a pty), the line is there until it
// fails: the other end going away still ends the call.
TEST(DeviceWire, WithoutCarrierTheLineIsThereUntilItFails) {
    int master = openPtyMaster();
    ASSERT_GE(master, 0);
    auto wire = open(std::string(::ptsname(master)) + ",nocarrier");
    ASSERT_TRUE(wire);
    EXPECT_TRUE(wire->carrier());
    writeAll(master, "hi");
    ASSERT_TRUE(waitFor(wire->descriptors().input, POLLIN));
    EXPECT_EQ(receiveAll(*wire), "hi");
    ::close(master);
    platform::releaseTimeSlice(0);
    EXPECT_FALSE(wire->carrier());
}

TEST(DeviceWire, PutsTheModesBackWithoutHangUpOnClose) {
    int master = openPtyMaster();
    ASSERT_GE(master, 0);
    const std::string path = ::ptsname(master);
    termios before{};
    ASSERT_EQ(::tcgetattr(master, &before), 0);

    auto wire = open(path);
    ASSERT_TRUE(wire);
    termios during{};
    ASSERT_EQ(::tcgetattr(master, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(during.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(during.c_cflag & HUPCL, 0u);
    EXPECT_EQ(::cfgetospeed(&during), ::cfgetospeed(&before));
    EXPECT_EQ(during.c_cflag & CSIZE, before.c_cflag & CSIZE);

    wire.reset();
    termios after{};
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
    ::close(master);
}

// ---------------------------------------------------------------- forms and errors

struct FormCase {
    const char* value;
    platform::WireKind kind;
    bool telnet;
    int fd;
    const char* hostOrPath;
    std::uint16_t port;
    bool noCarrier = false;
    bool utf8 = false;
};

class WireForms : public testing::TestWithParam<FormCase> {};

TEST_P(WireForms, AreRead) {
    const FormCase& c = GetParam();
    std::string error;
    const auto form = platform::parseWireForm(c.value, error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(form->kind, c.kind);
    EXPECT_EQ(form->telnet, c.telnet);
    EXPECT_EQ(form->utf8, c.utf8);
    if (c.kind == platform::WireKind::Fd) {
        EXPECT_EQ(form->fd, c.fd);
    }
    if (c.kind == platform::WireKind::Listen || c.kind == platform::WireKind::Connect) {
        EXPECT_EQ(form->host, c.hostOrPath);
        EXPECT_EQ(form->port, c.port);
    }
    if (c.kind == platform::WireKind::Device) {
        EXPECT_EQ(form->path, c.hostOrPath);
        EXPECT_EQ(form->ignoreCarrier, c.noCarrier);
    }
}

using platform::WireKind;
INSTANTIATE_TEST_SUITE_P(
    Values, WireForms,
    testing::Values(FormCase{"stdio", WireKind::Stdio, false, -1, "", 0},
                    FormCase{"STDIO", WireKind::Stdio, false, -1, "", 0},
                    FormCase{"telnet+stdio", WireKind::Stdio, true, -1, "", 0},
                    FormCase{"fd:0", WireKind::Fd, false, 0, "", 0},
                    FormCase{"Telnet+fd:17", WireKind::Fd, true, 17, "", 0},
                    FormCase{"listen:127.0.0.1:2323", WireKind::Listen, false, -1, "127.0.0.1", 2323},
                    FormCase{"telnet+listen:[::1]:23", WireKind::Listen, true, -1, "::1", 23},
                    FormCase{"listen::65535", WireKind::Listen, false, -1, "", 65535},
                    FormCase{"/dev/ttyS0", WireKind::Device, false, -1, "/dev/ttyS0", 0},
                    FormCase{"telnet+/dev/ttyUSB1", WireKind::Device, true, -1, "/dev/ttyUSB1", 0},
                    FormCase{"/dev/ttyS0,nocarrier", WireKind::Device, false, -1, "/dev/ttyS0", 0, true},
                    FormCase{"telnet+/dev/ttyS1,NoCarrier", WireKind::Device, true, -1, "/dev/ttyS1", 0, true},
                    FormCase{"connect:127.0.0.1:5000", WireKind::Connect, false, -1, "127.0.0.1", 5000},
                    FormCase{"telnet+connect:bbs.example.org:1", WireKind::Connect, true, -1, "bbs.example.org", 1},
                    FormCase{"CONNECT:[::1]:65535", WireKind::Connect, false, -1, "::1", 65535},
                    FormCase{"utf8+stdio", WireKind::Stdio, false, -1, "", 0, false, true},
                    FormCase{"telnet+utf8+fd:3", WireKind::Fd, true, 3, "", 0, false, true},
                    FormCase{"UTF8+Telnet+connect:localhost:23", WireKind::Connect, true, -1, "localhost", 23, false, true},
                    FormCase{"utf8+/dev/ttyS0,nocarrier", WireKind::Device, false, -1, "/dev/ttyS0", 0, true, true}));

struct ErrorCase {
    const char* value;
    const char* reason;  // what the error says after "<value>: "
};

class WireErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(WireErrors, AreExplained) {
    std::string error;
    auto wire = platform::openWire(GetParam().value, error);
    EXPECT_FALSE(wire);
    const std::string expected = std::string(GetParam().value) + ": " + GetParam().reason;
    EXPECT_TRUE(error.starts_with(expected)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Values, WireErrors,
    testing::Values(ErrorCase{"xyz", "not a wire; use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device "
                                     "path such as /dev/ttyS0 (,nocarrier for a line without DCD), each optionally "
                                     "after telnet+ and utf8+"},
                    ErrorCase{"", "not a wire"}, ErrorCase{"telnet+", "not a wire"}, ErrorCase{"utf8+", "not a wire"},
                    ErrorCase{"telnet+telnet+stdio", "telnet+ stands twice; telnet+ and utf8+ each stand at most once"},
                    ErrorCase{"utf8+telnet+UTF8+fd:3", "utf8+ stands twice"},
                    ErrorCase{"stdio+utf8", "not a wire"}, ErrorCase{"utf8stdio", "not a wire"},
                    ErrorCase{"stdio:", "not a wire"},
                    ErrorCase{"dev/ttyS0", "not a wire"},
                    ErrorCase{"fd:", "fd: needs a descriptor number"},
                    ErrorCase{"fd:x1", "fd: needs a descriptor number"},
                    ErrorCase{"fd:-1", "fd: needs a descriptor number"},
                    ErrorCase{"fd:99999999999", "fd: needs a descriptor number"},
                    ErrorCase{"fd:1000000", "descriptor 1000000 is not open"},
                    ErrorCase{"telnet+fd:1000000", "descriptor 1000000 is not open"},
                    ErrorCase{"listen:", "listen: needs HOST:PORT"},
                    ErrorCase{"listen:127.0.0.1", "listen: needs HOST:PORT"},
                    ErrorCase{"listen:127.0.0.1:", "listen: needs HOST:PORT"},
                    ErrorCase{"listen:127.0.0.1:65536", "listen: needs HOST:PORT"},
                    ErrorCase{"listen:127.0.0.1:23x", "listen: needs HOST:PORT"},
                    ErrorCase{"listen:::1:23", "listen: needs HOST:PORT"},
                    ErrorCase{"connect:", "connect: needs HOST:PORT with a port from 1 to 65535, as in "
                                          "connect:127.0.0.1:5000"},
                    ErrorCase{"connect:127.0.0.1", "connect: needs HOST:PORT"},
                    ErrorCase{"connect:127.0.0.1:0", "connect: needs HOST:PORT"},
                    ErrorCase{"connect:127.0.0.1:65536", "connect: needs HOST:PORT"},
                    ErrorCase{"connect::5000", "connect: needs HOST:PORT"},
                    ErrorCase{"connect:[]:5000", "connect: needs HOST:PORT"},
                    ErrorCase{"connect:::1:5000", "connect: needs HOST:PORT"},
                    ErrorCase{"telnet+connect:[::1]:0", "connect: needs HOST:PORT"},
                    ErrorCase{"/nonexistent/ttyQ9", "cannot open: No such file or directory"},
                    ErrorCase{"/dev/ttyS0,fast", "unknown device option \"fast\"; the one option is nocarrier"},
                    ErrorCase{"/dev/ttyS0,", "unknown device option \"\""},
                    ErrorCase{"/dev/null", "not a serial device"}));

// ---------------------------------------------------------------- gone for good

// A caller's line as the host holds it, and what ends it from the caller's side.
struct HeldLine {
    std::unique_ptr<platform::HostWire> wire;
    std::function<void()> otherEndGoes;
};

HeldLine onSocket(std::string_view prefix) {
    auto line = std::make_shared<SocketPair>();
    HeldLine held{open(line->fdValue(prefix)), [line] { line->closePeer(); }};
    return held;
}

HeldLine onPseudoTerminal(std::string_view option) {
    const int master = openPtyMaster();
    EXPECT_GE(master, 0);
    return {open(std::string(::ptsname(master)) + std::string(option)), [master] { ::close(master); }};
}

// None of the host's lines here has modem lines, so none has a modem behind it; each
// is gone for good once its end has shown, whoever ended it.
TEST(LineGoneForGood, OnceItsEndShowsAndNoneHasAModem) {
    const struct {
        const char* name;
        std::function<HeldLine()> hold;
        bool doorHangsUp;
    } cases[] = {
        {"socket, the caller closes it", [] { return onSocket(""); }, false},
        {"telnet over it", [] { return onSocket("telnet+"); }, false},
        {"UTF-8 over it", [] { return onSocket("utf8+"); }, false},
        {"socket, the door hangs up", [] { return onSocket(""); }, true},
        {"telnet, the door hangs up", [] { return onSocket("telnet+"); }, true},
        {"pseudo-terminal hung up", [] { return onPseudoTerminal(""); }, false},
        {"pseudo-terminal without carrier, hung up", [] { return onPseudoTerminal(",nocarrier"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldLine line = c.hold();
        ASSERT_TRUE(line.wire);
        EXPECT_TRUE(line.wire->carrier());
        EXPECT_FALSE(line.wire->goneForGood());
        EXPECT_FALSE(line.wire->modemBehind());
        if (c.doorHangsUp) {
            line.wire->setDtr(false);
        } else {
            line.otherEndGoes();
            platform::releaseTimeSlice(0);  // the wire asks its host once per wait
            EXPECT_FALSE(line.wire->carrier());
        }
        EXPECT_TRUE(line.wire->goneForGood());
        EXPECT_FALSE(line.wire->modemBehind());
    }
}

// The port's line as the toolkit asks for it: its wire's, and a SIGHUP says gone
// whatever the wire still shows.
TEST(LineGoneForGood, ThePortsLineIsItsWiresAndASighupEndsIt) {
    platform::resetMachine();
    EXPECT_FALSE(platform::lineState(0).goneForGood);  // no wire
    EXPECT_FALSE(platform::lineState(0).modem);
    auto socket = std::make_shared<SocketPair>();
    platform::attachWire(0, open(socket->fdValue()));
    EXPECT_FALSE(platform::lineState(0).goneForGood);
    socket->closePeer();
    platform::releaseTimeSlice(0);
    EXPECT_FALSE(platform::attachedWire(0)->carrier());
    EXPECT_TRUE(platform::lineState(0).goneForGood);
    EXPECT_FALSE(platform::lineState(0).modem);
    EXPECT_FALSE(platform::lineState(1).goneForGood);  // COM2 has no wire

    SocketPair live;
    platform::attachWire(0, open(live.fdValue()));
    platform::installEndSignals();
    ::raise(SIGHUP);
    EXPECT_TRUE(platform::attachedWire(0)->carrier());
    EXPECT_TRUE(platform::lineState(0).goneForGood);
    EXPECT_FALSE(platform::lineState(0).modem);
    platform::removeEndSignals();
    EXPECT_FALSE(platform::lineState(0).goneForGood);
    platform::resetMachine();
}

// ---------------------------------------------------------------- the environment

class WireSetup : public testing::Test {
protected:
    void SetUp() override { platform::resetMachine(); }
    void TearDown() override { platform::resetMachine(); }
};

TEST_F(WireSetup, VariablesAreNamedByPort) {
    EXPECT_EQ(platform::wireVariable(0), "VELCOM1");
    EXPECT_EQ(platform::wireVariable(1), "VELCOM2");
}

TEST_F(WireSetup, AttachesWhatIsSetAndComplainsOfTheRest) {
    SocketPair line;
    const platform::WireSetup setup = platform::attachWiresFromEnvironment({"PATH=/bin", "VELCOM2=" + line.fdValue("telnet+"), "VELCOM1=xyz"});
    EXPECT_FALSE(setup.stdioInUse);
    EXPECT_TRUE(setup.complaints.starts_with("VELCOM1=xyz: not a wire;")) << setup.complaints;
    EXPECT_TRUE(setup.complaints.ends_with("\n"));
    EXPECT_EQ(std::count(setup.complaints.begin(), setup.complaints.end(), '\n'), 1);
    EXPECT_EQ(platform::attachedWire(0), nullptr);
    ASSERT_NE(platform::attachedWire(1), nullptr);
    EXPECT_EQ(platform::attachedWire(1)->describe(), "telnet on descriptor " + std::to_string(line.door));
    EXPECT_EQ(readNow(line.peer), OFFERS);
}

TEST_F(WireSetup, NothingSetAttachesNothing) {
    const platform::WireSetup setup = platform::attachWiresFromEnvironment({"VELCOM1=", "VELCOMX=stdio"});
    EXPECT_EQ(setup.complaints, "");
    EXPECT_FALSE(setup.stdioInUse);
    EXPECT_EQ(platform::attachedWire(0), nullptr);
    EXPECT_EQ(platform::attachedWire(1), nullptr);
}

TEST_F(WireSetup, StdioServesOnePortAndIsReported) {
    const int code = inChild([] {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return 1;
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        const platform::WireSetup setup = platform::attachWiresFromEnvironment({"VELCOM1=telnet+stdio", "VELCOM2=stdio"});
        if (!setup.stdioInUse) return 2;
        if (setup.complaints != "VELCOM2=stdio: the standard input and output already carry VELCOM1\n") return 3;
        if (!platform::attachedWire(0) || platform::attachedWire(1)) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(WireSetup, AListeningWireTellsTheSysopWhereBeforeItWaits) {
    int notices[2];
    ASSERT_EQ(::pipe(notices), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(notices[0]);
        ::dup2(notices[1], STDERR_FILENO);
        const platform::WireSetup setup = platform::attachWiresFromEnvironment({"VELCOM1=listen:127.0.0.1:0"});
        platform::Wire* wire = platform::attachedWire(0);
        if (!wire || !setup.complaints.empty()) ::_exit(1);
        for (char c : "ok"sv) wire->sendByte(static_cast<std::uint8_t>(c));
        wire->flush();
        ::_exit(0);
    }
    ::close(notices[1]);
    std::string line;
    char c;
    while (waitFor(notices[0], POLLIN) && ::read(notices[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(notices[0]);
    const std::string start = "Waiting for a caller on 127.0.0.1:";
    const std::string end = " (VELCOM1)...";
    ASSERT_TRUE(line.starts_with(start) && line.ends_with(end)) << line;
    const std::string port = line.substr(start.size(), line.size() - start.size() - end.size());

    sockaddr_in to{};
    to.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(readExactly(client, 2), "ok");
    ::close(client);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
