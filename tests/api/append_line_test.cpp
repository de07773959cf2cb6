// A door's line appended to a file that doors on other nodes append to as well.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door_rig.h"
#include "node_fixture.h"
#include "outside_lock.h"
#include "velmar/files.h"

namespace {

constexpr int HOLD_AT_MOST_MS = 20000;  // on the host's clock: the rig's ten seconds are virtual
bool appended = false;

void addOneLiner() { appended = velmar::appendLine("WALL.TXT", "JOHN  12-22-26  Hello from node 1"); }

}  // namespace

TEST(AppendLine, OneWholeLineOrFalseWhileAnotherNodeHoldsTheFile) {
    const struct {
        const char* what;
        bool lockedElsewhere;
        bool appended;
        std::string after;
    } cases[] = {
        {"free", false, true, "first\r\nJOHN  12-22-26  Hello from node 1\r\n"},
        {"locked past the wait", true, false, "first\r\n\x1a"},  // not a byte changed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DoorRig rig;
        rig.writeFile("PCB/PCBOARD.DAT", pcbDatText());
        rig.writeFile("PCB/USERS", userRecordBytes("SYSOP"));
        rig.writeFile("wall.txt", "first\r\n\x1a");
        std::unique_ptr<OutsideLock> other;
        if (c.lockedElsewhere)
            other = std::make_unique<OutsideLock>(rig.node().file("wall.txt"), 0, 0, HOLD_AT_MOST_MS);
        EXPECT_EQ(rig.run({"NONE", "PCB", "LOCAL"}, addOneLiner), 0);
        EXPECT_EQ(appended, c.appended);
        EXPECT_EQ(rig.readFile("wall.txt"), c.after);
        EXPECT_EQ(rig.showed("DOS error [33] on "), c.lockedElsewhere) << rig.finalText();
    }
}
