#include "platform/host/console/console.h"

#include <gtest/gtest.h>

#include <memory>

#include "fresh_machine.h"
#include "platform/bios/video.h"
#include "platform/machine/screen.h"
#include "scripted_console.h"

namespace {

TEST(ConsoleBackend, PresentDrawsOnlyWhenTheScreenChanged) {
    freshMachine();
    ScriptedConsole::Counters counters;
    platform::setConsoleBackend(std::make_unique<ScriptedConsole>(counters, 0));
    platform::presentScreen();  // a new terminal draws once
    EXPECT_EQ(counters.presents, 1);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 1);
    platform::biosWriteCharAttr('x', 0x07);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 2);
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 2);
    platform::screen().reset();
    platform::presentScreen();
    EXPECT_EQ(counters.presents, 3);
    freshMachine();
}

}  // namespace
