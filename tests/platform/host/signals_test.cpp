#include "platform/host/signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using platform::EndSignal;

constexpr int ENDING[] = {SIGHUP, SIGTERM, SIGINT};

// Each test starts as a door that its starter left with the default actions.
class EndSignals : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetMachine();
        for (int s : ENDING) ::signal(s, SIG_DFL);
        platform::installEndSignals();
    }
    void TearDown() override { platform::removeEndSignals(); }
};

TEST_F(EndSignals, EachIsNotedByItsKind) {
    const struct {
        int signal;
        EndSignal kind;
        const char* name;
    } cases[] = {
        {SIGHUP, EndSignal::Hangup, "SIGHUP"},
        {SIGTERM, EndSignal::Terminate, "SIGTERM"},
        {SIGINT, EndSignal::Interrupt, "SIGINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::removeEndSignals();
        platform::installEndSignals();
        EXPECT_EQ(platform::receivedEndSignal(), EndSignal::None);
        ASSERT_EQ(::raise(c.signal), 0);  // the process lives on: only a note
        EXPECT_EQ(platform::receivedEndSignal(), c.kind);
        EXPECT_STREQ(platform::endSignalName(c.kind), c.name);
    }
}

TEST_F(EndSignals, TheFirstIsTakenOnceAndOnlyALaterOneForcesTheEnd) {
    EXPECT_EQ(platform::takeEndSignal(), EndSignal::None);  // nothing to take, nothing taken
    ::raise(SIGINT);
    ::raise(SIGHUP);  // before the door took the first: the same end
    EXPECT_EQ(platform::endSignalArrivals(), 2u);
    EXPECT_NO_THROW(platform::throwIfSignalEnd());
    EXPECT_EQ(platform::takeEndSignal(), EndSignal::Interrupt);
    EXPECT_EQ(platform::takeEndSignal(), EndSignal::None);
    EXPECT_EQ(platform::receivedEndSignal(), EndSignal::Interrupt);
    EXPECT_NO_THROW(platform::throwIfSignalEnd());

    ::raise(SIGTERM);
    EXPECT_EQ(platform::receivedEndSignal(), EndSignal::Interrupt);  // still the first
    try {
        platform::throwIfSignalEnd();
        ADD_FAILURE() << "no SignalEnd";
    } catch (const platform::SignalEnd& e) {
        EXPECT_EQ(e.signal, SIGTERM);
    }
    EXPECT_NO_THROW(platform::throwIfSignalEnd());
}

TEST_F(EndSignals, OneIgnoredByTheStarterStaysIgnored) {
    platform::removeEndSignals();
    ::signal(SIGINT, SIG_IGN);
    platform::installEndSignals();
    ::raise(SIGINT);
    EXPECT_EQ(platform::receivedEndSignal(), EndSignal::None);
    ::raise(SIGTERM);
    EXPECT_EQ(platform::receivedEndSignal(), EndSignal::Terminate);
    platform::removeEndSignals();
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::signal(SIGINT, SIG_DFL);
}

// The bits of a mask line of /proc/PID/status ("SigIgn:\t0000000000000004").
std::uint64_t maskOf(const std::string& status, const std::string& name) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    ADD_FAILURE() << name << " not in\n" << status;
    return ~std::uint64_t{0};
}

// As the sysop's shell is started: fork, then exec.
TEST_F(EndSignals, AChildStartedByForkAndExecHasTheDefaults) {
    TempDir dir;
    const std::string report = dir.file("status");
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string command = "exec cat /proc/self/status > '" + report + "'";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string text = dir.read("status");
    for (int s : ENDING) {
        const std::uint64_t bit = std::uint64_t{1} << (s - 1);
        for (const char* mask : {"SigIgn", "SigBlk", "SigCgt"}) EXPECT_EQ(maskOf(text, mask) & bit, 0u) << mask << " " << s;
    }
}

}  // namespace
