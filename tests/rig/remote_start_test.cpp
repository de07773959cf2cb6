// A remote session's port at start-up: a caller's port without a wire is a fatal
// start-up error that names the variable which wires it.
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

// A caller's port without its wire is a set-up mistake, not a caller who hung
// up: a fatal start-up error naming the variable, and PCBOARD.SYS left alone.
TEST(RemoteStart, PortWithoutWireIsAFatalErrorNamingItsVariable) {
    const struct {
        const char* portLine;
        int wiredPort;  // -1: none
        const char* message;
    } cases[] = {
        {"COM1", -1, "No wire on COM1: VELCOM1 is not set (use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device path)"},
        {"COM2", -1, "No wire on COM2: VELCOM2 is not set (use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device path)"},
        {"NONE", -1, "No wire on COM1: VELCOM1 is not set"},
        {"COM2", 0, "No wire on COM2: VELCOM2 is not set"},  // the other port's wire does not serve
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portLine);
        DoorRig rig;
        remoteNode(rig, c.portLine);
        if (c.wiredPort >= 0) rig.callerLine(c.wiredPort);
        const std::string sysBefore = rig.readFile("PCB/PCBOARD.SYS");
        EXPECT_EQ(rig.run(REMOTE), 99);
        EXPECT_NE(rig.readFile("$door.err").find(std::string(" Error: ") + c.message), std::string::npos)
            << rig.readFile("$door.err");
        EXPECT_NE(rig.readFile("PCB/CALLER").find("Error: No wire on COM"), std::string::npos);
        EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), sysBefore);
    }
}

// PCBOARD.DAT's NONE answers at COM1's addresses under either driver.
TEST(RemoteStart, NoPortAnswersAtComOneUnderBothDrivers) {
    for (const char* firstLine : {"Remote node", "I - interrupt-driven serial driver"}) {
        SCOPED_TRACE(firstLine);
        DoorRig rig;
        remoteNode(rig, "NONE");
        rig.writeFile("QUORLA.CNF", dosLines({firstLine, "TUT1", "First steps"}));
        rig.callerLine(0);
        rig.callerSends("\r");
        rig.callerSends("q\r");
        EXPECT_EQ(rig.run(REMOTE), 0);
        EXPECT_NE(rig.callerReceived().find("Returning to system.  Please wait..."), std::string::npos);
        EXPECT_FALSE(rig.fileExists("PCB/CALLER"));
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
        DoorRig rig;
        remoteNode(rig, "COM1", "Local");
        rig.type("\r");
        rig.type("q\r");
        EXPECT_EQ(rig.run(REMOTE), 0);
        EXPECT_FALSE(rig.showed(NO_WIRE)) << rig.finalText();
    }
}
