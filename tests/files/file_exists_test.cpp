#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "files/dos_file.h"
#include "state/session_state.h"
#include "temp_dir.h"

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

TEST_F(FileExistsTest, LongPathIsSearchedWhole) {
    const std::string deep = dir_.makeDeepDirectory(3, 100);
    dir_.write(hostForm(deep) + "/found.txt", "x");
    EXPECT_TRUE(fileExists(deep + "\\FOUND.TXT"));
    EXPECT_TRUE(fileExists(deep + "\\F*.TXT"));
    EXPECT_FALSE(fileExists(deep + "\\OTHER.TXT"));
    EXPECT_EQ(g.host.lastFileName, deep + "\\OTHER.TXT");
}

TEST_F(FileExistsTest, NameIsKeptForTheErrorMessages) {
    fileExists("SUBDIR\\INNER.CFG");
    EXPECT_EQ(g.host.lastFileName, "SUBDIR\\INNER.CFG");
    fileExists(std::string(200, 'N'));
    EXPECT_EQ(g.host.lastFileName, std::string(200, 'N'));
    fileExists(std::string(PathText::capacity + 10, 'N'));
    EXPECT_EQ(g.host.lastFileName, std::string(PathText::capacity, 'N'));
}

}  // namespace
