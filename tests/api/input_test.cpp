// What the caller types, as a door gets it: the answer, the line and its words,
// in capitals; nothing once the call is ending.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door_rig.h"
#include "node_fixture.h"
#include "remote_node.h"
#include "velmar/door.h"
#include "velmar/input.h"
#include "velmar/prompts.h"

namespace {

std::vector<std::string> got;
std::uint8_t key = 0, keyAfter = 0;
bool ending = false;

void askAndRead() {
    got.clear();
    got.push_back(velmar::promptInput("Your initials: ", 3));
    got.push_back(velmar::getInputLine());
    for (int i = 0; i < 4; ++i) got.push_back(velmar::takeCommandWord());
    key = velmar::getKey();
}

void askAfterTheCallerHungUp() {
    got.clear();
    key = velmar::getKey();
    got.push_back(velmar::promptInput("Still there? ", 10));
    got.push_back(velmar::getInputLine());
    got.push_back(velmar::takeCommandWord());
    keyAfter = velmar::getKey();
    ending = velmar::hangupRequested();
}

}  // namespace

TEST(Input, ReturnsWhatWasTypedInCapitals) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.callerSends("jdoe\r");  // one key too many for the answer
    rig.callerSends("view 12;next,last ns\r");
    rig.callerSends("k");
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS, askAndRead), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"JDO", "VIEW 12;NEXT,LAST", "VIEW", "12", "NEXT", "LAST"}));
    EXPECT_EQ(key, 'k');
}

TEST(Input, NothingOnceTheCallIsEnding) {
    DoorRig rig;
    writeRemoteNode(rig);
    rig.callerLine();
    rig.callerSends("abc");
    rig.dropCarrier();
    EXPECT_EQ(rig.run(REMOTE_ARGUMENTS, askAfterTheCallerHungUp), 0);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(got, (std::vector<std::string>{"", "", ""}));  // "BC" was being typed
    EXPECT_EQ(keyAfter, 0);
    EXPECT_TRUE(ending);
}

TEST(NumberOf, TheDigitsOfAChoice) {
    const struct {
        std::string text;
        int number;
    } cases[] = {
        {"", 0},
        {"Q", 0},
        {"12", 12},
        {"1A2", 12},
        {" 7 ", 7},
        {"-5", 5},  // a sign is no digit
        {"32767", 32767},
        {"32768", -32768},  // past 32767: the low 16 bits, signed
        {"65537", 1},
        {"2147483647", -1},
        {"2147483648", 0},  // past 2^31 - 1: none
        {"99999999999", 0},
        {std::string(128, ' ') + "5", 0},  // only the first 128 characters count
    };
    for (const auto& c : cases) EXPECT_EQ(velmar::numberOf(c.text), c.number) << c.text;
}
