// A node that another door holds: the second door ends at once, before it reads a
// byte of the node, with the reason in the door error file and exit code 99; the
// holder's PCBOARD.SYS, USERS, caller log and $DOOR.BAT are left to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door_rig.h"
#include "platform/host/clock.h"
#include "platform/host/node_folder.h"
#include "remote_node.h"

namespace {

// Another door on the node: a child holding its lock until the end of the scope.
class OtherDoor {
public:
    explicit OtherDoor(const std::string& folder) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const bool taken = platform::lockNodeFolder(folder).outcome == platform::NodeLockOutcome::TAKEN;
            if (::write(ready[1], taken ? "y" : "n", 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        char said = 0;
        EXPECT_EQ(::read(ready[0], &said, 1), 1);
        EXPECT_EQ(said, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherDoor() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(HeldNode, ASecondDoorEndsAtOnceAndLeavesTheNodeAlone) {
    const std::vector<std::string> LOCAL = {"QUORLA.CNF", "PCB", "LOCAL"};
    for (const auto& arguments : {REMOTE_ARGUMENTS, LOCAL}) {
        SCOPED_TRACE(arguments.size() == 3 ? "local" : "remote");
        DoorRig rig;
        writeRemoteNode(rig);
        rig.writeFile("PCB/$DOOR.BAT", "the holder's\r\n");
        rig.callerLine();
        rig.callerSends("\r");
        const std::string node = rig.node().file("PCB");
        const std::string before[] = {rig.readFile("PCB/PCBOARD.SYS"), rig.readFile("PCB/USERS"),
                                      rig.readFile("PCB/$DOOR.BAT")};
        OtherDoor holder(node);
        ASSERT_FALSE(platform::holdNodeFolder(node));  // as the door's main() finds it

        EXPECT_EQ(rig.run(arguments), 99);
        const std::string reason = "Error: Node folder " + node + " is held by another door (pid " +
                                   std::to_string(holder.pid()) + "); each caller needs a node folder of its own";
        const std::string err = rig.readFile("$door.err");
        EXPECT_NE(err.find("Velmar Version 2.8"), std::string::npos) << err;
        EXPECT_NE(err.find("\r\n " + reason + "\r\n"), std::string::npos) << err;
        EXPECT_TRUE(rig.showed("Error: Node folder ")) << rig.finalText();  // the local screen too
        const std::string after[] = {rig.readFile("PCB/PCBOARD.SYS"), rig.readFile("PCB/USERS"),
                                     rig.readFile("PCB/$DOOR.BAT")};
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1], before[1]);
        EXPECT_EQ(after[2], before[2]);
        EXPECT_FALSE(rig.fileExists("PCB/CALLER"));
        EXPECT_EQ(rig.callerReceived(), "");
        // No 15-second pause: nobody is there to read it, and the BBS waits on the door.
        EXPECT_FALSE(rig.showed("(15 second delay)"));
        const platform::DateTime end = rig.clockAtEnd();
        EXPECT_EQ(end.hour * 3600 + end.minute * 60 + end.second, 10 * 3600);
    }
}

}  // namespace
