// A mistake in a remote node's set-up (a port without its wire, a configuration
// file that is not there) ends the door at start-up as that mistake: the caller log
// holds the reason and no lost carrier, and the fatal pause waits only while a
// sysop sees the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door_rig.h"
#include "platform/host/wire/wires.h"
#include "remote_node.h"

namespace {

// The rig's clock starts at 10:00:00.
int secondsTaken(const DoorRig& rig) {
    const platform::DateTime end = rig.clockAtEnd();
    return (end.hour - 10) * 3600 + end.minute * 60 + end.second;
}

std::string inNode(const DoorRig& rig, const std::string& name) {
    return std::filesystem::canonical(rig.node().path()).string() + "/" + name;
}

constexpr int FATAL_PAUSE_SECONDS = 15;

struct Mistake {
    const char* what;
    bool wired;
    const char* configuration;
};

const Mistake MISTAKES[] = {
    {"a port without its wire", false, "QUORLA.CNF"},
    {"a configuration file that is not there", true, "GONE.CNF"},
    {"neither the file nor the wire", false, "GONE.CNF"},  // the file is looked for first
};

std::string reasonOf(const DoorRig& rig, const Mistake& m) {
    if (std::string_view(m.configuration) == "GONE.CNF")
        return "Error: Can't open (no such file): " + inNode(rig, "GONE.CNF");
    return "Error: No wire on COM1: VELCOM1 is not set (use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a "
           "device path)";
}

}  // namespace

TEST(SetUpMistakes, EndAtOnceWithNobodyToSeeThemAndLogNoLostCarrier) {
    for (const Mistake& m : MISTAKES) {
        for (bool watched : {false, true}) {
            SCOPED_TRACE(std::string(m.what) + (watched ? ", a sysop watching" : ", headless"));
            DoorRig rig;
            writeRemoteNode(rig);
            if (m.wired) rig.callerLine();
            if (watched) rig.sysopWatches();
            const std::string sysBefore = rig.readFile("PCB/PCBOARD.SYS");
            EXPECT_EQ(rig.run({m.configuration, "PCB"}), 99);

            const std::string reason = reasonOf(rig, m);
            const std::string err = rig.readFile("$door.err");
            EXPECT_TRUE(err.ends_with("\r\n " + reason + "\r\n")) << err;
            // One record: the reason as far as it holds, nothing of a caller who hung up.
            EXPECT_EQ(callerLogLines(rig), std::vector<std::string>{("      " + reason).substr(0, 62)});
            EXPECT_EQ(rig.readFile("PCB/PCBOARD.SYS"), sysBefore);
            EXPECT_EQ(rig.showed("(15 second delay) Press (Enter):"), watched) << rig.finalText();
            if (watched) {
                EXPECT_GE(secondsTaken(rig), FATAL_PAUSE_SECONDS);  // about 15 s: 150 waits of 100 ms
                EXPECT_LE(secondsTaken(rig), FATAL_PAUSE_SECONDS + 1);
            } else {
                EXPECT_EQ(secondsTaken(rig), 0);
            }
        }
    }
}

// A sysop who has seen enough ends the pause with a key, as before.
TEST(SetUpMistakes, AWatchingSysopsKeyEndsThePause) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.sysopWatches();
    rig.type("\r");
    EXPECT_EQ(rig.run({"GONE.CNF", "PCB"}), 99);
    EXPECT_TRUE(rig.showed("(15 second delay) Press (Enter):"));
    EXPECT_EQ(secondsTaken(rig), 0);
}

// A reason longer than the 128 characters a fatal error once kept reaches standard
// error and "$door.err" whole; only the caller log's 64-byte record cuts it.
TEST(SetUpMistakes, TheWholeReasonReachesStandardErrorAndTheErrorFile) {
    DoorRig rig;
    writeRemoteNode(rig);
    platform::attachWiresFromEnvironment({"VELCOM1=xyz"});  // as the door's start finds it
    const std::string reason = "Error: VELCOM1=xyz: not a wire; use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT "
                               "or a device path such as /dev/ttyS0 (,nocarrier for a line without DCD), each "
                               "optionally after telnet+ and utf8+";
    ASSERT_GT(reason.size(), 128u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 99);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, reason + "\n");
    const std::string err = rig.readFile("$door.err");
    EXPECT_TRUE(err.ends_with("\r\n " + reason + "\r\n")) << err;
    EXPECT_EQ(callerLogLines(rig), std::vector<std::string>{("      " + reason).substr(0, 62)});
}
