// The caller and the board as a door sees them, from a node's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "remote_node.h"
#include "state/users_fields.h"
#include "velmar/caller.h"
#include "velmar/input.h"

namespace {

velmar::Caller atStart, tenMinutesOn;
std::string date, clockTime;

// Looks at the caller, waits for a key, looks again.
void lookTwice() {
    atStart = velmar::caller();
    date = velmar::today();
    clockTime = velmar::timeNow();
    velmar::getKey();
    tenMinutesOn = velmar::caller();
}

std::string usersRecord(const std::string& name, std::uint8_t security, std::uint8_t pageLength) {
    std::string record = userRecordBytes(name, pageLength);
    record[users::securityLevel.offset] = static_cast<char>(security);
    return record;
}

}  // namespace

TEST(Caller, AsTheNodesFilesSayAndHisTimeAsItStands) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        velmar::Caller want;
    } cases[] = {
        {"remote", REMOTE_ARGUMENTS,
         {.name = "JOHN CALLER", .firstName = "JOHN", .securityLevel = 45, .graphics = true, .local = false,
          .minutesLeft = 60, .pageLength = 30, .node = "NODE 7", .boardName = "HARBOR LIGHTS BBS",
          .sysopName = "MARY ASHWORTH"}},
        // A local session is the sysop, on the first record, at 22 lines for two hours.
        {"local", {"QUORLA.CNF", "PCB", "LOCAL"},
         {.name = "SYSOP", .firstName = "SYSOP", .securityLevel = 110, .graphics = false, .local = true,
          .minutesLeft = 120, .pageLength = 22, .node = "NODE 7", .boardName = "HARBOR LIGHTS BBS",
          .sysopName = "MARY ASHWORTH"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRig rig;
        writeRemoteNode(rig, {{2, "MARY ASHWORTH"}, {91, "NODE 7"}, {94, "HARBOR LIGHTS BBS"}}, 'Y');
        rig.writeFile("PCB/USERS", c.want.local ? usersRecord("SYSOP", 110, 23) + usersRecord("JOHN CALLER", 45, 30)
                                                : usersRecord("JOHN CALLER", 45, 30));
        if (!c.want.local) rig.callerLine();
        rig.wait(600);
        if (c.want.local)
            rig.type("x");
        else
            rig.callerSends("x");
        EXPECT_EQ(rig.run(c.arguments, lookTwice), 0);
        const velmar::Caller& got = atStart;
        EXPECT_EQ(got.name, c.want.name);
        EXPECT_EQ(got.firstName, c.want.firstName);
        EXPECT_EQ(got.securityLevel, c.want.securityLevel);
        EXPECT_EQ(got.graphics, c.want.graphics);
        EXPECT_EQ(got.local, c.want.local);
        EXPECT_EQ(got.minutesLeft, c.want.minutesLeft);
        EXPECT_EQ(got.pageLength, c.want.pageLength);
        EXPECT_EQ(got.node, c.want.node);
        EXPECT_EQ(got.boardName, c.want.boardName);
        EXPECT_EQ(got.sysopName, c.want.sysopName);
        // Ten minutes on, and the door's wait for the key wakes at half-minute marks.
        EXPECT_LE(tenMinutesOn.minutesLeft, c.want.minutesLeft - 10);
        EXPECT_GE(tenMinutesOn.minutesLeft, c.want.minutesLeft - 11);
        EXPECT_EQ(date, "12-22-26");
        EXPECT_EQ(clockTime, "10:00");
    }
}
