#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/process.h"
#include "state/session_state.h"
#include "temp_dir.h"
#include "util/environment.h"

namespace {

class GetEnvTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = platform::environmentEntries(); }
    void TearDown() override { platform::environmentEntries() = saved_; }
    void environment(std::vector<std::string> entries) { platform::environmentEntries() = std::move(entries); }

private:
    std::vector<std::string> saved_;
};

TEST_F(GetEnvTest, MatchingEntryGivesItsValueUpperCased) {
    environment({"PATH=/bin", "COMSPEC=c:\\dos\\command.com", "VELDEBUG=on"});
    EXPECT_EQ(getEnv("COMSPEC="), "C:\\DOS\\COMMAND.COM");
    EXPECT_EQ(getEnv("VELDEBUG="), "ON");
}

TEST_F(GetEnvTest, NameIsUpperCasedButTheKeyIsNot) {
    environment({"veldebug=On", "comspec=x"});
    EXPECT_EQ(getEnv("VELDEBUG="), "ON");
    EXPECT_EQ(getEnv("comspec="), "");
}

TEST_F(GetEnvTest, LongerNameDoesNotMatch) {
    environment({"COMSPECX=wrong", "COMSPEC=right"});
    EXPECT_EQ(getEnv("COMSPEC="), "RIGHT");
    environment({"COMSPECX=wrong"});
    EXPECT_EQ(getEnv("COMSPEC="), "");
}

TEST_F(GetEnvTest, FirstMatchWinsAndEmptyValueIsEmpty) {
    environment({"COMSPEC=first", "COMSPEC=second"});
    EXPECT_EQ(getEnv("COMSPEC="), "FIRST");
    environment({"VELDEBUG="});
    EXPECT_EQ(getEnv("VELDEBUG="), "");
    environment({});
    EXPECT_EQ(getEnv("COMSPEC="), "");
}

TEST_F(GetEnvTest, OnlyTheFirst255CharactersOfAnEntryCount) {
    environment({"COMSPEC=" + std::string(300, 'a')});
    EXPECT_EQ(getEnv("COMSPEC="), std::string(255 - 8, 'A'));
}

}  // namespace
