// The system's signals at the menu, raised in-process with the door's handlers
// installed: each ends the call in order. Beside each run, a twin run on the same
// node and clock that ends the usual way shows what "in order" means.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/host/idle.h"
#include "platform/host/signals.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/scan_codes.h"
#include "platform/machine/screen.h"
#include "test_wire.h"

namespace {

const std::vector<std::string> REMOTE = {"QUORLA.CNF", "PCB"};
const std::vector<std::string> LOCAL = {"QUORLA.CNF", "PCB", "LOCAL"};
constexpr std::string_view MENU_PROMPT = "to return to PCBoard: ";
constexpr std::size_t RECORD = 64;
constexpr std::uint8_t F8_SCAN = platform::scan::functionKey(platform::scan::F1, 8);

// Acts once, in the first release that finds the menu on the local screen.
class AtTheMenu : public platform::PollSource {
public:
    explicit AtTheMenu(std::function<void()> action) : action_(std::move(action)) { platform::addPollSource(*this); }
    ~AtTheMenu() override { platform::removePollSource(*this); }
    void prepareWait(Watches&) override {}
    void afterRelease() override {
        if (!action_) return;
        for (const auto& row : platform::screen().textDump())
            if (row.find(MENU_PROMPT) != std::string::npos) {
                std::exchange(action_, nullptr)();
                return;
            }
    }

private:
    std::function<void()> action_;
};

struct Ended {
    int code = -1;
    std::vector<std::string> log;  // the caller log's records, without their line ends
    std::string users;
    std::string pcbSys;
    std::string toCaller;
    double seconds = 0;  // virtual, from the door's start to its exit
};

const platform::DateTime RIG_START{2026, 12, 22, 10, 0, 0, 0};

// A run of the door on a small node, ended at the menu by `action`; a remote
// caller's line has a modem behind it unless `modem` is false (a socket).
Ended runToTheMenu(bool local, const std::function<void()>& action, bool modem = true) {
    DoorRig rig(RIG_START);
    rig.writeFile("QUORLA.CNF", dosLines({"Signals node", "TUT1", "First steps"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText({{52, "COM1"}}));
    rig.writeFile("PCB/USERS", userRecordBytes("SYSOP") + userRecordBytes("JOHN CALLER"));
    rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(2, 'N'));
    rig.writeFile("TUT11", dosLines({"The only screen."}));
    TestWire* line = nullptr;
    if (local) {
        rig.type("\r");
    } else {
        line = &attachTestWire(0);
        line->setModem(modem);
        rig.callerSends("\r");
    }
    AtTheMenu atMenu(action);
    Ended e;
    e.code = rig.run(local ? LOCAL : REMOTE);
    const std::string log = rig.readFile("PCB/CALLER");
    EXPECT_EQ(log.size() % RECORD, 0u) << log;
    for (std::size_t at = 0; at + RECORD <= log.size(); at += RECORD) {
        EXPECT_EQ(log.substr(at + RECORD - 2, 2), "\r\n") << log;
        e.log.push_back(log.substr(at, RECORD - 2));
    }
    e.users = rig.readFile("PCB/USERS");
    e.pcbSys = rig.readFile("PCB/PCBOARD.SYS");
    platform::flushWires();
    if (line) e.toCaller = line->sent();
    e.seconds = static_cast<double>(platform::toLocalMicros(rig.clockAtEnd()) - platform::toLocalMicros(RIG_START)) / 1e6;
    return e;
}

std::string record(std::string text) {
    text.resize(RECORD - 2, ' ');
    return text;
}

class SignalsAtTheMenu : public ::testing::Test {
protected:
    void SetUp() override { platform::installEndSignals(); }
    void TearDown() override { platform::removeEndSignals(); }
};

TEST_F(SignalsAtTheMenu, RemoteCallEndsAsWhenTheCallerHangsUp) {
    const struct {
        int signal;
        const char* reason;
    } cases[] = {
        {SIGHUP, "Carrier Lost ..."},  // with the wire's carrier still there
        {SIGTERM, "Stopped by the system (SIGTERM)"},
        {SIGINT, "Stopped by the system (SIGINT)"},
    };
    const Ended hungUp = runToTheMenu(false, [] {
        static_cast<TestWire*>(platform::attachedWire(0))->setCarrier(false);
    });
    ASSERT_EQ(hungUp.code, 0);
    ASSERT_EQ(hungUp.log.size(), 4u);  // the carrier, the minutes, the log-off, asterisks
    ASSERT_EQ(hungUp.log[0], record("      Carrier Lost ..."));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        platform::removeEndSignals();
        platform::installEndSignals();
        const Ended e = runToTheMenu(false, [&] { ::raise(c.signal); });
        EXPECT_EQ(e.code, 0);
        std::vector<std::string> expected = hungUp.log;
        expected[0] = record(std::string("      ") + c.reason);
        EXPECT_EQ(e.log, expected);
        EXPECT_NE(e.toCaller.find(c.reason), std::string::npos) << e.toCaller;
        EXPECT_TRUE(e.users == hungUp.users) << "USERS differ";  // charged the same
        EXPECT_EQ(e.pcbSys, hungUp.pcbSys);  // logged off
    }
}

// A SIGHUP says the line is gone for good: no wait for the carrier to come back,
// and on a socket none of the modem's pauses either; the same log-off all the same.
TEST_F(SignalsAtTheMenu, ASighupIsNotWaitedOutAndOnASocketNoModemIsWaitedFor) {
    const Ended dropped = runToTheMenu(false, [] {
        static_cast<TestWire*>(platform::attachedWire(0))->setCarrier(false);
    });
    ASSERT_EQ(dropped.code, 0);
    const struct {
        const char* name;
        bool modem;
        double sooner;
    } cases[] = {
        {"modem", true, 2},    // the forgiven drop
        {"socket", false, 5},  // and the pause before the hang-up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::removeEndSignals();
        platform::installEndSignals();
        const Ended e = runToTheMenu(false, [] { ::raise(SIGHUP); }, c.modem);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.log, dropped.log);
        EXPECT_TRUE(e.users == dropped.users) << "USERS differ";
        EXPECT_EQ(e.pcbSys, dropped.pcbSys);
        EXPECT_EQ(e.toCaller, dropped.toCaller);
        EXPECT_NEAR(dropped.seconds - e.seconds, c.sooner, 0.1);
    }
}

TEST_F(SignalsAtTheMenu, LocalSessionEndsWithItsFilesWrittenBack) {
    const struct {
        int signal;
        const char* reason;
    } cases[] = {
        {SIGHUP, "Stopped by the system (SIGHUP)"},  // no caller's line to lose
        {SIGTERM, "Stopped by the system (SIGTERM)"},
        {SIGINT, "Stopped by the system (SIGINT)"},
    };
    const Ended quit = runToTheMenu(true, [] {
        for (char c : std::string("q\r")) platform::keyboard().push(static_cast<std::uint8_t>(c), 0);
    });
    ASSERT_EQ(quit.code, 0);
    ASSERT_TRUE(quit.log.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        platform::removeEndSignals();
        platform::installEndSignals();
        const Ended e = runToTheMenu(true, [&] { ::raise(c.signal); });
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.log, std::vector<std::string>{record(std::string("      ") + c.reason)});
        EXPECT_TRUE(e.users == quit.users) << "USERS differ";
        // As after any hang-up in a local session: the local defaults, logged off.
        EXPECT_EQ(e.pcbSys, quit.pcbSys.substr(0, 9) + std::string(119, ' '));
    }
}

// A line that takes one byte a release, as a slow modem does: the door's own text
// takes releases to go out, and a fault can come while it does.
class SlowLineFault : public platform::PollSource {
public:
    SlowLineFault(TestWire& line, std::string_view after, std::function<void()> fault)
        : line_(line), after_(after), fault_(std::move(fault)) {
        platform::addPollSource(*this);
    }
    ~SlowLineFault() override { platform::removePollSource(*this); }
    void prepareWait(Watches&) override {}
    void afterRelease() override {
        if (fault_ && line_.sent().find(after_) != std::string::npos) std::exchange(fault_, nullptr)();
    }
    bool fired() const { return !fault_; }

private:
    TestWire& line_;
    std::string after_;
    std::function<void()> fault_;
};

// The caller quits with Q; while "Returning to system" goes out on a slow line, a
// fault comes. The door has chosen to hand the caller back by then: PCBoard gets him
// back (the full PCBOARD.SYS), and nothing is logged or charged, as after a plain Q;
// never a caller dropped but neither logged off nor charged.
TEST_F(SignalsAtTheMenu, AFaultWhileHandingTheCallerBackChangesNothing) {
    const struct {
        const char* name;
        std::function<void(TestWire&)> fault;
    } cases[] = {
        {"SIGTERM", [](TestWire&) { ::raise(SIGTERM); }},
        {"SIGHUP", [](TestWire&) { ::raise(SIGHUP); }},
        {"carrier", [](TestWire& line) { line.setCarrier(false); }},
        {"the sysop's F8", [](TestWire&) { platform::keyboard().push(0, F8_SCAN); }},
    };
    const auto quitOnASlowLine = [](const std::function<void(TestWire&)>& fault) {
        DoorRig rig;
        rig.writeFile("QUORLA.CNF", dosLines({"Signals node", "TUT1", "First steps"}));
        rig.writeFile("PCB/PCBOARD.DAT", pcbDatText({{52, "COM1"}}));
        rig.writeFile("PCB/USERS", userRecordBytes("SYSOP") + userRecordBytes("JOHN CALLER"));
        rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(2, 'N'));
        rig.writeFile("TUT11", dosLines({"The only screen."}));
        TestWire& line = attachTestWire(0);
        line.setSendCapacity(1);
        rig.callerSends("\r");
        rig.callerSends("Q\r");
        std::optional<SlowLineFault> faulty;
        if (fault) faulty.emplace(line, "Returning", [&] { fault(line); });
        Ended e;
        e.code = rig.run(REMOTE);
        if (faulty) {
            EXPECT_TRUE(faulty->fired());
        }
        const std::string log = rig.readFile("PCB/CALLER");
        for (std::size_t at = 0; at + RECORD <= log.size(); at += RECORD) e.log.push_back(log.substr(at, RECORD - 2));
        e.users = rig.readFile("PCB/USERS");
        e.pcbSys = rig.readFile("PCB/PCBOARD.SYS");
        return e;
    };
    const Ended quit = quitOnASlowLine(nullptr);
    ASSERT_EQ(quit.code, 0);
    ASSERT_TRUE(quit.log.empty());
    ASSERT_NE(quit.pcbSys.substr(9), std::string(119, ' '));  // handed back, not logged off
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::removeEndSignals();
        platform::installEndSignals();
        const Ended e = quitOnASlowLine(c.fault);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.log, quit.log);
        EXPECT_TRUE(e.users == quit.users) << "USERS differ";
        EXPECT_EQ(e.pcbSys, quit.pcbSys);
    }
}

}  // namespace
