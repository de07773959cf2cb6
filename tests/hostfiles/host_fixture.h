// A node directory for the host-file tests: a fresh session, the virtual clock, a
// temporary SYSTEM_DIR that is also the current directory (the door error file and
// the printer device are relative names), and the local screen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

#include "fresh_machine.h"
#include "hostfiles/pcbsys.h"
#include "io/call_time.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/host/clock.h"
#include "screen_helpers.h"
#include "session/fatal_error.h"
#include "state/hooks.h"
#include "state/session_state.h"
#include "temp_dir.h"
#include "util/datetime.h"
#include "util/text.h"

class HostFilesTest : public ::testing::Test {
protected:
    static constexpr platform::DateTime NOON{2024, 3, 15, 12, 0, 0, 0};

    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);

        freshMachine();
        hooks.fatalError = fatalError;  // required files end the door as in a session
        clock = &platform::useVirtualClock(NOON);
        initPcbSysRecord();
        initTimeModes();
        g.session.systemDirectory = dir.path();
        g.session.pcbSysPath = makePath(dir.path(), "PCBOARD.SYS");
        g.session.doorBatPath = makePath(dir.path(), "$DOOR.BAT");
    }

    void TearDown() override {
        platform::setClock(nullptr);
        freshMachine();
        ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
    }

    // Moves the virtual clock to a time of day on the test's date.
    void setTime(int hour, int minute, int second = 0) {
        clock->set({NOON.year, NOON.month, NOON.day, hour, minute, second, 0});
    }

    // True when some row of the local screen holds the text.
    static bool screenShows(std::string_view text) {
        for (int r = 0; r < 25; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }

    // The exit code of a call that must end the process.
    template <typename F>
    static int exitCodeOf(F&& f) {
        try {
            f();
        } catch (const platform::ProcessExit& e) {
            return e.code;
        }
        ADD_FAILURE() << "the call returned instead of ending the process";
        return -1;
    }

    // The door error file's line for a required file that is missing: the host path
    // tried, whole, however long the temporary directory is.
    static std::string cannotOpenLine(const std::string& hostPath) {
        return " Error: Can't open (no such file): " + hostPath + "\r\n";
    }

    TempDir dir;
    platform::VirtualClock* clock = nullptr;

private:
    std::string savedCwd_;
};
