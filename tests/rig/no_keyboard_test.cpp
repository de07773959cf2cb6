// A local caller's keys come from the sysop's keyboard alone. Started where no
// keyboard can reach it (headless, nobody attached), the door says so on stderr at
// once, and how to attach, instead of waiting in silence for its keyboard timeout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door_rig.h"
#include "node_fixture.h"
#include "platform/host/console/attach_server.h"
#include "remote_node.h"

namespace {

const std::vector<std::string> LOCAL = {"QUORLA.CNF", "PCB", "LOCAL"};
constexpr std::string_view NO_KEYBOARD = "No keyboard reaches this local session";

// Runs the door through its title and menu; what it said on stderr.
std::string stderrOf(DoorRig& rig, const std::vector<std::string>& arguments) {
    rig.type("\r");
    rig.type("q\r");
    testing::internal::CaptureStderr();
    const int code = rig.run(arguments);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << said;
    return said;
}

}  // namespace

TEST(NoKeyboard, AHeadlessLocalSessionSaysHowToAttach) {
    DoorRig rig;
    writeRemoteNode(rig);
    const std::string folder = std::filesystem::canonical(rig.node().path()).string() + "/PCB";
    std::string error;
    ASSERT_TRUE(platform::offerConsole(folder + "/console.sock", error)) << error;
    const std::string said = stderrOf(rig, LOCAL);
    platform::withdrawConsole();
    EXPECT_EQ(said, std::string(NO_KEYBOARD) +
                        ": there is no sysop's terminal (VELCONSOLE=none, or stdin and stdout are no terminal). "
                        "Attach a terminal with: velnode attach " +
                        folder + " (the console socket " + folder + "/console.sock)\n");
}

TEST(NoKeyboard, WithoutAConsoleSocketItSaysThatNothingCanReachIt) {
    DoorRig rig;
    writeRemoteNode(rig);
    const std::string said = stderrOf(rig, LOCAL);
    EXPECT_NE(said.find(std::string(NO_KEYBOARD) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("Its console is not offered for velnode attach either (VELATTACH=off, or it could not be), "
                        "so nothing can reach it before the keyboard timeout."),
              std::string::npos)
        << said;
}

// PCBOARD.SYS of a caller at the BBS's own keyboard is a local caller too.
TEST(NoKeyboard, SaidOnlyForALocalCallerWithNobodyToType) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* connectSpeed;
        bool watched;
        bool said;
    } cases[] = {
        {"LOCAL, headless", LOCAL, "2400 ", false, true},
        {"LOCAL on a sysop's terminal", LOCAL, "2400 ", true, false},
        {"a local caller in PCBOARD.SYS, headless", REMOTE_ARGUMENTS, "Local", false, true},
        {"a remote caller, headless", REMOTE_ARGUMENTS, "2400 ", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRig rig;
        writeRemoteNode(rig);
        rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(1, 'N', c.connectSpeed));
        if (c.arguments == REMOTE_ARGUMENTS && std::string_view(c.connectSpeed) != "Local") {
            rig.callerLine();
            rig.callerSends("\r");
            rig.callerSends("q\r");
        }
        if (c.watched) rig.sysopWatches();
        const std::string said = stderrOf(rig, c.arguments);
        EXPECT_EQ(said.find(NO_KEYBOARD) != std::string::npos, c.said) << said;
    }
}
