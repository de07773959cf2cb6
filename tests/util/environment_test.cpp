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

namespace {

// Runs in a scratch directory, so that bare DOS names resolve there.
class FileExistsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSessionState();
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        dir_.write("plain.txt", "x");
        dir_.write("readonly.dat", "x");
        std::filesystem::permissions(dir_.file("readonly.dat"), std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::group_read |
                                                                    std::filesystem::perms::others_read);
        dir_.write(".hidden", "x");
        std::filesystem::create_directory(dir_.file("subdir"));
        dir_.write("subdir/inner.cfg", "x");
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

    TempDir dir_;
    std::filesystem::path saved_;
};

TEST_F(FileExistsTest, OrdinaryAndReadOnlyFilesCount) {
    const std::pair<const char*, bool> cases[] = {
        {"PLAIN.TXT", true},
        {"plain.txt", true},
        {"READONLY.DAT", true},
        {"SUBDIR\\INNER.CFG", true},
        {"MISSING.TXT", false},
        {"SUBDIR", false},   // a directory
        {".HIDDEN", false},  // hidden on the host
        {"NOWHERE\\PLAIN.TXT", false},
    };
    for (const auto& [name, exists] : cases) EXPECT_EQ(fileExists(name), exists) << name;
}

TEST_F(FileExistsTest, WildcardsTellWhetherAnyFileMatches) {
    const std::pair<const char*, bool> cases[] = {
        {"*.TXT", true},
        {"P?AIN.*", true},
        {"SUBDIR\\*.CFG", true},
        {"*.XYZ", false},
        {"SUB*", false},  // only the directory matches
    };
    for (const auto& [name, exists] : cases) EXPECT_EQ(fileExists(name), exists) << name;
}

TEST_F(FileExistsTest, NameIsKeptForTheErrorMessages) {
    fileExists("SUBDIR\\INNER.CFG");
    EXPECT_EQ(g.host.lastFileName, "SUBDIR\\INNER.CFG");
    fileExists(std::string(100, 'N'));
    EXPECT_EQ(g.host.lastFileName, std::string(64, 'N'));
}

}  // namespace
