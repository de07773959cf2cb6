// The start of a remote call through the whole door: the status line with the
// caller's data, the event's shortening said to the caller, the capture asked for
// by VELDEBUG with its heading line.
#include <gtest/gtest.h>

#include <string>

#include "door_rig.h"
#include "remote_node.h"
#include "state/pcbsys_fields.h"

namespace {

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

TEST(StartUp, StatusLineShowsTheCallerFromTheFirstScreen) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.callerSends("q\r");  // at the title, then the menu's Q
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    const auto& first = rig.screensBeforeSteps().at(0);
    EXPECT_EQ(first[23].substr(0, 37), " (2400) JOHN CALLER - PORT ELLEN, ME ");
    EXPECT_TRUE(contains(first[23], " 10:00"));
}

TEST(StartUp, EventSoonerThanTheCallsEndShortensItAndSaysSo) {
    DoorRig rig;
    writeRemoteNode(rig, {{112, "-1"}, {113, "10:25"}, {114, "5"}});
    rig.callerLine();
    rig.callerSends("\r");
    rig.callerSends("q\r");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
    EXPECT_TRUE(contains(rig.callerReceived(), "Time limit reduced because an event is scheduled in 20 minutes."));
    // The shortened allowance goes back to PCBoard: 60 minutes less 40.
    EXPECT_EQ(wordAt(rig.readFile("PCB/PCBOARD.SYS"), pcbsys::timeAllowed.offset), 20);
}

TEST(StartUp, VeldebugInAnyCaseCapturesTheCallFromItsHeading) {
    const struct {
        const char* value;
        bool captures;
    } cases[] = {{"ON", true}, {"on", true}, {"1", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DoorRig rig;
        writeRemoteNode(rig);
        rig.setEnvironment({std::string("VELDEBUG=") + c.value});
        rig.callerLine();
        rig.callerSends("\r");
        rig.callerSends("q\r");
        EXPECT_EQ(rig.run(REMOTE_ARGUMENTS), 0);
        ASSERT_EQ(rig.fileExists("DEBUG.OUT"), c.captures);
        if (!c.captures) continue;
        const std::string capture = rig.readFile("DEBUG.OUT");
        EXPECT_EQ(capture.rfind("12-22-26 10:00 (2400) JOHN CALLER\r\n", 0), 0u) << capture;
        EXPECT_TRUE(contains(capture, "Returning to system.  Please wait..."));
        EXPECT_TRUE(contains(rig.callerReceived(), capture.substr(capture.find("\r\n") + 2, 200)));
    }
}
