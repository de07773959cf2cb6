// Every sysop key by its effect on a remote call: PCBoard's switches and the
// caller's credit in the PCBOARD.SYS written back, the typed macros, the chat, the
// capture file, the input file, the shell and the status pages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/host/console/console.h"
#include "platform/machine/scan_codes.h"
#include "remote_node.h"
#include "state/pcbsys_fields.h"

namespace {

namespace scan = platform::scan;
constexpr std::uint8_t F(int n) { return scan::functionKey(scan::F1, n); }
constexpr std::uint8_t SHIFT_F(int n) { return scan::functionKey(scan::SHIFT_F1, n); }

std::string field(const std::string& record, TextField f) { return record.substr(f.offset, f.width); }

// The caller's Enter past the title, and a moment for the door to take it before
// the next step comes from the sysop's keyboard (which the door reads first).
void pastTheTitle(DoorRig& rig) {
    rig.callerSends("\r");
    rig.wait(1);
}

// A remote call that reaches the menu, where the sysop presses `keys`, and ends
// with the caller's Q; returns the exit code.
int callWithKeys(DoorRig& rig, const std::vector<std::uint8_t>& keys) {
    rig.callerLine();
    pastTheTitle(rig);
    for (std::uint8_t k : keys) rig.typeExtended(k);
    rig.callerSends("q\r");
    return rig.run(REMOTE_ARGUMENTS);
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// Some screen of the run holds the text, wrapped over rows or not.
bool shownLocally(const DoorRig& rig, std::string_view text) {
    std::vector<std::vector<std::string>> screens = rig.screensBeforeSteps();
    screens.push_back(rig.finalScreen());
    for (const auto& screen : screens) {
        std::string all;
        for (const auto& row : screen) all += row;
        if (contains(all, text)) return true;
    }
    return false;
}

}  // namespace

// The fixture's caller starts with display on, printer off, page bell off, alarm on,
// no sysop flag and no credit.
TEST(SysopKeys, SwitchesAndCreditTravelBackInPcbSys) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        const char* display;
        const char* printer;
        const char* pageBell;
        const char* alarm;
        char sysopFlag;
        std::uint16_t credit;
    };
    const Case cases[] = {
        {"none", {}, "-1", " 0", " 0", "-1", ' ', 0},
        {"F3 printer", {F(3)}, "-1", "-1", " 0", "-1", ' ', 0},
        {"F3 twice", {F(3), F(3)}, "-1", " 0", " 0", "-1", ' ', 0},
        {"F4 page bell", {F(4)}, "-1", " 0", "-1", "-1", ' ', 0},
        {"F7 alarm", {F(7)}, "-1", " 0", " 0", " 0", ' ', 0},
        {"F9 local display", {F(9)}, " 0", " 0", " 0", "-1", ' ', 0},
        {"Alt-N", {scan::N}, "-1", " 0", " 0", "-1", 'N', 0},
        {"Alt-N then Alt-X", {scan::N, scan::X}, "-1", " 0", " 0", "-1", 'X', 0},
        {"Alt-X twice", {scan::X, scan::X}, "-1", " 0", " 0", "-1", ' ', 0},
        {"Up", {scan::UP}, "-1", " 0", " 0", "-1", ' ', 5},
        {"Up twice, Down", {scan::UP, scan::UP, scan::DOWN}, "-1", " 0", " 0", "-1", ' ', 5},
        {"Down", {scan::DOWN}, "-1", " 0", " 0", "-1", ' ', 0xFFFB},
        {"keys without an action", {F(1), F(2), F(6), scan::LEFT, scan::RIGHT}, "-1", " 0", " 0", "-1", ' ', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRig rig;
        writeRemoteNode(rig);
        EXPECT_EQ(callWithKeys(rig, c.keys), 0);
        const std::string sys = rig.readFile("PCB/PCBOARD.SYS");
        ASSERT_EQ(sys.size(), 128u);
        EXPECT_EQ(field(sys, pcbsys::displayFlag), c.display);
        EXPECT_EQ(field(sys, pcbsys::printerFlag), c.printer);
        EXPECT_EQ(field(sys, pcbsys::pageBellFlag), c.pageBell);
        EXPECT_EQ(field(sys, pcbsys::callerAlarmFlag), c.alarm);
        EXPECT_EQ(sys[pcbsys::sysopFlag.offset], c.sysopFlag);
        EXPECT_EQ(wordAt(sys, pcbsys::creditMinutes.offset), c.credit);
        EXPECT_FALSE(rig.fileExists("PCB/CALLER"));  // none of these is logged
    }
}

// Shift-F1 to Shift-F10 type PCBOARD.DAT's macros 1 to 10 for the caller.
TEST(SysopKeys, EachMacroKeyTypesItsOwnText) {
    const char* texts[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "INDIA", "JULIET", "KILO"};
    std::map<int, std::string> macros;
    for (int n = 1; n <= 10; ++n) macros[96 + n] = texts[n - 1];
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        DoorRig rig;
        writeRemoteNode(rig, macros);
        rig.callerLine();
        pastTheTitle(rig);
        rig.typeExtended(SHIFT_F(n));
        rig.callerSends("\r");  // the macro is the menu's answer: an unknown choice
        rig.callerSends("q\r");
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
        const std::string toCaller = rig.callerReceived();
        for (int other = 1; other <= 10; ++other)
            EXPECT_EQ(contains(toCaller, texts[other - 1]), other == n) << texts[other - 1];
        EXPECT_TRUE(contains(toCaller, "Invalid menu item selected"));
    }
}

TEST(SysopKeys, ChatIsLoggedAndShowsBothSidesInTheirColours) {
    DoorRig rig;
    writeRemoteNode(rig, {}, 'Y');
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(F(10));
    rig.type("Hi");
    rig.callerSends("yo\x1b");  // the caller's ESC neither shows nor ends the chat
    rig.wait(1);
    rig.type("\x1b");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const std::vector<std::string> log = callerLogLines(rig);
    ASSERT_EQ(log.size(), 2u) << rig.readFile("PCB/CALLER") << "\n" << rig.finalText();
    EXPECT_EQ(log[0], "      Sysop CHAT active at 10:00");
    EXPECT_EQ(log[1], "      Sysop CHAT ended at 10:00");
    const std::string toCaller = rig.callerReceived();
    EXPECT_TRUE(contains(toCaller, "\x1b[1;32mHi\x1b[1;37myo\x1b[1;32m")) << toCaller;
    EXPECT_TRUE(shownLocally(rig, "Press (ESC) to exit chat mode."));
    EXPECT_FALSE(contains(toCaller, "Press (ESC) to exit chat mode."));  // the sysop's screen only
}

// The chat ends with the call (here the sysop's F8) on the key that stands for the
// end; that key is no character, and neither side is shown one for it.
TEST(SysopKeys, ChatEndedByTheCallsEndShowsNoCharacterForIt) {
    DoorRig rig;
    writeRemoteNode(rig, {}, 'Y');
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(F(10));
    rig.type("Hi");
    rig.typeExtended(F(8));
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const std::vector<std::string> log = callerLogLines(rig);
    ASSERT_GE(log.size(), 3u) << rig.readFile("PCB/CALLER");
    EXPECT_EQ(log[1], "      Automatic Disconnect Completed!");
    EXPECT_EQ(log[2], "      Sysop CHAT ended at 10:00");
    const std::string toCaller = rig.callerReceived();
    const std::size_t chat = toCaller.find("Sysop CHAT active");
    ASSERT_NE(chat, std::string::npos) << toCaller;
    EXPECT_EQ(toCaller.find('\xe3', chat), std::string::npos) << toCaller.substr(chat);
    EXPECT_FALSE(shownLocally(rig, "\xe3")) << rig.finalText();
}

// With the local display off the local cursor stands still; the chat still wraps
// the caller's line by its own column.
TEST(SysopKeys, ChatWrapsTheCallersLineWithTheLocalDisplayOff) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(F(9));
    rig.typeExtended(F(10));
    for (int i = 0; i < 10; ++i) rig.type(std::string(10, 'x'));  // within the keyboard buffer
    rig.type("\x1b");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const std::string toCaller = rig.callerReceived();
    const std::size_t start = toCaller.find(std::string(78, 'x'));
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(toCaller.substr(start, 78 + 2 + 22), std::string(78, 'x') + "\r\n" + std::string(22, 'x'));
}

TEST(SysopKeys, CaptureHoldsExactlyWhatTheCallerWasShownMeanwhile) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.writeFile("DEBUG.OUT", "OLD CAPTURE\r\n");
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(scan::F);
    rig.callerSends("1\r");
    rig.wait(1);
    rig.typeExtended(scan::F);
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const std::string capture = rig.readFile("DEBUG.OUT");
    ASSERT_EQ(capture.rfind("OLD CAPTURE\r\n", 0), 0u) << capture;  // appended to
    const std::string captured = capture.substr(13);
    EXPECT_TRUE(contains(captured, "The only screen."));
    EXPECT_FALSE(contains(captured, "M A I N   M E N U"));
    EXPECT_FALSE(contains(captured, "Returning to system"));
    EXPECT_TRUE(contains(rig.callerReceived(), captured));
    EXPECT_TRUE(shownLocally(rig, "[Output captured in DEBUG.OUT]"));
    EXPECT_TRUE(shownLocally(rig, "[File output closed]"));
    EXPECT_FALSE(contains(rig.callerReceived(), "[Output captured"));
}

TEST(SysopKeys, CaptureFileThatCannotBeCreatedEndsTheDoorThroughTheFatalPath) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.writeFile("DEBUG.OUT/inside", "a directory where the capture file would go");
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(scan::F);
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 99);
    EXPECT_TRUE(contains(rig.readFile("$door.err"), "Runtime error: ERR=5"));
}

TEST(SysopKeys, InputFileTypesForTheCallerAndAMissingOneChangesNothing) {
    {
        DoorRig rig;
        writeRemoteNode(rig);
        rig.writeFile("KEYS.TXT", "1\r");
        rig.callerLine();
        pastTheTitle(rig);
        rig.typeExtended(scan::I);
        rig.type("keys.txt\r");
        rig.callerSends("q\r");
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
        const std::string toCaller = rig.callerReceived();
        EXPECT_TRUE(contains(toCaller, "Input from what file: (Enter)=none? "));
        EXPECT_TRUE(contains(toCaller, "The only screen."));  // the file chose subject 1
    }
    {
        DoorRig rig;
        writeRemoteNode(rig);
        rig.callerLine();
        pastTheTitle(rig);
        rig.typeExtended(scan::I);
        rig.type("NOSUCH.TXT\r");
        rig.callerSends("q\r");
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
        EXPECT_FALSE(contains(rig.callerReceived(), "The only screen."));
        EXPECT_TRUE(contains(rig.callerReceived(), "Returning to system.  Please wait..."));
    }
}

TEST(SysopKeys, StatusPagesComeUpOnTheirKeys) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    pastTheTitle(rig);
    rig.typeExtended(scan::HOME);
    rig.typeExtended(scan::PAGE_UP);
    rig.typeExtended(scan::PAGE_DOWN);
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const auto& shots = rig.screensBeforeSteps();
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(shots[2][23].substr(0, 12), "  Alt- N=Nex");             // after Home
    EXPECT_EQ(shots[3][23].substr(0, 24), "  555-0100      /  555-0");  // after PgUp
    EXPECT_TRUE(contains(shots[4][23], "(M1234567890"));               // after PgDn
}

namespace {

// A sysop's terminal for the shell: its handles lead nowhere, and what the door
// does with it is noted, with what the caller had received when the shell began.
class ShellTerminal : public platform::ConsoleBackend {
public:
    explicit ShellTerminal(DoorRig& rig) : rig_(rig), null_(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~ShellTerminal() override { ::close(null_); }
    void present(const platform::ScreenModel&) override {}
    void pollInput(platform::KeyboardBuffer&) override {}
    void suspend() override { callerHadBeforeShell = rig_.callerReceivedUnflushed(); }
    void leaveNotice(std::string_view line) override { notice = line; }
    Handles terminalHandles() const override { return {null_, null_}; }

    std::string callerHadBeforeShell;
    std::string notice;

private:
    DoorRig& rig_;
    int null_;
};

}  // namespace

TEST(SysopKeys, ShellRunsOnTheSysopsTerminalAfterTheCallerHasBeenTold) {
    struct Case {
        const char* comspec;
        bool starts;
    };
    const Case cases[] = {{"/bin/true", true}, {"", true}, {"/no/such/shell", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comspec);
        DoorRig rig;
        writeRemoteNode(rig);
        rig.setEnvironment({std::string("COMSPEC=") + c.comspec});
        auto terminal = std::make_unique<ShellTerminal>(rig);
        ShellTerminal& seen = *terminal;
        platform::setConsoleBackend(std::move(terminal));
        EXPECT_EQ(callWithKeys(rig, {F(5)}), 0);
        EXPECT_TRUE(contains(seen.callerHadBeforeShell, "DANA MARSH has exited to DOS.  Please wait..."));
        EXPECT_EQ(seen.notice, "Type EXIT to return to Quorla v1.4.");
        EXPECT_TRUE(contains(rig.callerReceived(), "I'm back.  Thanks for waiting!"));
        EXPECT_EQ(shownLocally(rig, "could not be started"), !c.starts) << rig.finalText();
        const std::vector<std::string> log = callerLogLines(rig);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "      Sysop exited to DOS at 10:00");
        EXPECT_EQ(log[1], "      Sysop back from DOS at 10:00");
    }
}

// Without a terminal there is nowhere to run a shell: a line for the sysop, and
// the caller hears nothing of it.
TEST(SysopKeys, ShellWithoutATerminalIsRefused) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.setEnvironment({"COMSPEC=/bin/true"});
    EXPECT_EQ(callWithKeys(rig, {F(5)}), 0);
    EXPECT_TRUE(shownLocally(rig, "No terminal for a DOS shell"));
    EXPECT_FALSE(contains(rig.callerReceived(), "exited to DOS"));
    EXPECT_FALSE(rig.fileExists("PCB/CALLER"));
}

// Alt-B reports on the status rows; the line the caller is typing on stays whole.
TEST(SysopKeys, MemoryReportStandsOnTheStatusRows) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    pastTheTitle(rig);
    rig.callerSends("1");
    rig.wait(1);
    rig.typeExtended(scan::B);
    rig.callerSends("\r");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const auto& shot = rig.screensBeforeSteps().at(3);  // before the caller's Enter
    const std::string notice = shot[23];
    const std::size_t firstSlash = notice.find('/');
    const std::size_t secondSlash = notice.find('/', firstSlash + 1);
    ASSERT_NE(secondSlash, std::string::npos) << notice;
    for (std::size_t i = notice.find_first_not_of(' '); i < notice.find(' ', secondSlash); ++i)
        EXPECT_TRUE(notice[i] == '/' || (notice[i] >= '0' && notice[i] <= '9')) << notice;
    bool promptWhole = false;
    for (const auto& row : shot)
        promptWhole = promptWhole || contains(row, "to return to PCBoard: 1 ") || row.ends_with("PCBoard: 1");
    EXPECT_TRUE(promptWhole);
    EXPECT_TRUE(contains(rig.callerReceived(), "The only screen."));  // the 1 the caller typed still counts
}
