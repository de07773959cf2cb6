// A remote session's port at start-up: a caller's port without a wire is named to
// the sysop with the variable that wires it, and the call then ends for want of a
// carrier.
#include <gtest/gtest.h>

#include "door_rig.h"
#include "node_fixture.h"
#include "test_wire.h"

namespace {

const std::vector<std::string> REMOTE = {"QUORLA.CNF", "PCB"};
constexpr std::string_view NO_WIRE = "No wire on ";

void remoteNode(DoorRig& rig, const std::string& portLine, const std::string& speed = "2400 ") {
    rig.writeFile("QUORLA.CNF", dosLines({"Remote node", "TUT1", "First steps"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText({{52, portLine}}));
    rig.writeFile("PCB/USERS", userRecordBytes("JOHN CALLER"));
    rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(1, 'N', speed));
    rig.writeFile("TUT11", dosLines({"The only screen."}));
}

}  // namespace

TEST(RemoteStart, PortWithoutWireNamesItsVariable) {
    const struct {
        const char* portLine;
        const char* message;
    } cases[] = {
        {"COM1", "No wire on COM1: set VELCOM1 (stdio, fd:N, listen:HOST:PORT or a device path)"},
        {"COM2", "No wire on COM2: set VELCOM2 (stdio, fd:N, listen:HOST:PORT or a device path)"},
        {"NONE", "No wire on COM1: set VELCOM1 (stdio, fd:N, listen:HOST:PORT or a device path)"},
    };
    for (const auto& c : cases) {
        DoorRig rig;
        remoteNode(rig, c.portLine);
        rig.type("");  // a look at the screen during the start-up pause
        const std::string sysBefore = rig.readFile("PCB/PCBOARD.SYS");
        EXPECT_EQ(rig.run(REMOTE), 0) << c.portLine;
        EXPECT_TRUE(rig.showed(c.message)) << c.portLine << "\n" << rig.finalText();
        // No carrier ends the call inside the door: PCBOARD.SYS says the caller is gone.
        EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), sysBefore.substr(0, 9) + std::string(119, ' ')) << c.portLine;
    }
}

TEST(RemoteStart, WiredPortOrLocalCallerSaysNothing) {
    {
        DoorRig rig;
        remoteNode(rig, "COM2");
        attachTestWire(1);
        rig.type("\r");
        rig.type("q\r");
        EXPECT_EQ(rig.run(REMOTE), 0);
        EXPECT_FALSE(rig.showed(NO_WIRE)) << rig.finalText();
        EXPECT_TRUE(rig.showed("Returning to system.  Please wait...")) << rig.finalText();
    }
    {
        // A wire on the other port does not serve this one.
        DoorRig rig;
        remoteNode(rig, "COM2");
        attachTestWire(0);
        rig.type("");
        EXPECT_EQ(rig.run(REMOTE), 0);
        EXPECT_TRUE(rig.showed("No wire on COM2: set VELCOM2")) << rig.finalText();
    }
    {
        DoorRig rig;
        remoteNode(rig, "COM1", "Local");
        rig.type("\r");
        rig.type("q\r");
        EXPECT_EQ(rig.run(REMOTE), 0);
        EXPECT_FALSE(rig.showed(NO_WIRE)) << rig.finalText();
    }
}
