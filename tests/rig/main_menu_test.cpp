// The plain-text main menu at the foot of the caller's screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "door_rig.h"
#include "node_fixture.h"
#include "test_wire.h"

namespace {

const std::vector<std::string> REMOTE = {"QUORLA.CNF", "PCB"};

// A menu asked for non-stop (" NS" alone, an empty command) is drawn again as it
// is, not pushed down by blank lines for every line non-stop has left to count.
TEST(MainMenu, NonStopAtTheMenuPadsNoMoreThanAScreen) {
    DoorRig rig;
    rig.writeFile("QUORLA.CNF", dosLines({"Plain node", "TUT1", "First steps"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText({{52, "COM1"}}));
    rig.writeFile("PCB/USERS", userRecordBytes("JOHN CALLER"));
    rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(1, 'N', "2400 "));
    rig.callerLine(0);
    rig.callerSends("\r");
    rig.callerSends(" NS\r");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE), 0);
    const std::string got = rig.callerReceived();
    const auto menus = [&] {
        std::size_t n = 0;
        for (std::size_t at = got.find("to return to PCBoard: "); at != std::string::npos;
             at = got.find("to return to PCBoard: ", at + 1))
            ++n;
        return n;
    }();
    EXPECT_EQ(menus, 2u);
    // The title, two menus of 24 lines and the goodbye: a few screens at most.
    EXPECT_LT(std::count(got.begin(), got.end(), '\n'), 150) << "lines sent";
}

}  // namespace
