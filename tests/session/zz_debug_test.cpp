#include <gtest/gtest.h>
#include "door_rig.h"
#include "remote_node.h"
TEST(Debug, Start) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.callerSends("q\r");
    rig.callerSends("q\r");
    rig.run(REMOTE_ARGUMENTS);
    int i = 0;
    for (auto& r : rig.screensBeforeSteps().at(0)) printf("%2d|%s|\n", i++, r.c_str());
}
