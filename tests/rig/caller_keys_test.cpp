// The sysop's function keys come only from the local keyboard, as BIOS pairs with
// character 0: whatever a caller sends that looks like one (the same pair, a
// terminal's F-key sequence) is an ordinary key of the line being typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/host/wire/wires.h"
#include "test_wire.h"

namespace {

const std::vector<std::string> REMOTE = {"QUORLA.CNF", "PCB"};

// The BIOS pairs of F10 (chat), F5 (DOS shell), F8 (disconnect), Alt-F (capture),
// Alt-I (input file), Up (five more minutes) and Shift-F1 (a macro), then the
// sequences terminals send for F10, F5, F8 and (two dialects) F1.
const std::string FAKE_SYSOP_KEYS = std::string("\0\x44\0\x3f\0\x42\0\x21\0\x17\0\x48\0\x54", 14) +
                                    "\x1b[21~\x1b[15~\x1b[19~\x1bOP\x1b[[A";

}  // namespace

TEST(CallerKeys, LookalikesOfSysopKeysAreOrdinaryKeys) {
    const struct {
        const char* driver;
        const char* firstLine;
    } drivers[] = {
        {"BIOS", "Remote node"},
        {"interrupt", "I - interrupt-driven serial driver"},
    };
    for (const auto& d : drivers) {
        SCOPED_TRACE(d.driver);
        DoorRig rig;
        rig.writeFile("QUORLA.CNF", dosLines({d.firstLine, "TUT1", "First steps"}));
        rig.writeFile("PCB/PCBOARD.DAT", pcbDatText({{52, "COM1"}, {97, "SYSOP MACRO"}}));
        rig.writeFile("PCB/USERS", userRecordBytes("JOHN CALLER"));
        rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(1, 'Y'));
        rig.writeFile("TUT11", dosLines({"The only screen."}));
        // Were a shell started all the same, it would end at once.
        rig.setEnvironment({"COMSPEC=/bin/true"});
        const std::string sysBefore = rig.readFile("PCB/PCBOARD.SYS");
        TestWire& line = attachTestWire(0);
        // At the title prompt, at the menu, at the question after the invalid choice.
        for (int i = 0; i < 3; ++i) rig.callerSends(FAKE_SYSOP_KEYS + "\r");
        rig.callerSends("q\r");

        EXPECT_EQ(rig.run(REMOTE), 0);
        platform::flushWires();
        const std::string toCaller = line.sent();
        const std::string log = rig.readFile("PCB/CALLER");
        for (const char* trace : {"CHAT", "exited to DOS", "Automatic Disconnect", "SYSOP MACRO"}) {
            EXPECT_EQ(toCaller.find(trace), std::string::npos) << trace;
            EXPECT_EQ(log.find(trace), std::string::npos) << trace;
            EXPECT_FALSE(rig.showed(trace)) << trace << "\n" << rig.finalText();
        }
        EXPECT_FALSE(rig.fileExists("DEBUG.OUT"));
        // The menu took the lookalikes as a choice it does not know, and Q returned
        // to the BBS: no disconnect was asked for, nothing was logged off.
        EXPECT_NE(toCaller.find("Invalid menu item selected"), std::string::npos);
        EXPECT_NE(toCaller.find("Returning to system.  Please wait..."), std::string::npos);
        EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), sysBefore);
    }
}
