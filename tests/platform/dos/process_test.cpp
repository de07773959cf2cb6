#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/process.h"

namespace {

TEST(CaptureProcess, ArgumentsWithoutProgramNameAndEnvironmentInOrder) {
    const auto savedArgs = platform::commandArguments();
    const auto savedEnv = platform::environmentEntries();

    char prog[] = "quorla", a1[] = "TUTOR.CFG", a2[] = "C:\\PCB", a3[] = "LOCAL";
    char* argv[] = {prog, a1, a2, a3, nullptr};
    char e1[] = "PATH=/bin", e2[] = "VELDEBUG=on";
    char* envp[] = {e1, e2, nullptr};
    platform::commandArguments() = {"stale"};
    platform::captureProcess(4, argv, envp);
    EXPECT_EQ(platform::commandArguments(), (std::vector<std::string>{"TUTOR.CFG", "C:\\PCB", "LOCAL"}));
    EXPECT_EQ(platform::environmentEntries(), (std::vector<std::string>{"PATH=/bin", "VELDEBUG=on"}));

    platform::commandArguments() = savedArgs;
    platform::environmentEntries() = savedEnv;
}

}  // namespace
