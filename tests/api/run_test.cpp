// --help and --version of a door on the toolkit: answered on stdout before anything
// else is touched, from what the door says of itself and the toolkit's own part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/door.h"
#include "velmar/version.h"

namespace {

void neverRuns() { ADD_FAILURE() << "the door's body ran for a question about the program"; }

// run() with these arguments, and what it printed on stdout.
std::string answer(const velmar::Door& door, std::vector<std::string> arguments, int& code) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    testing::internal::CaptureStdout();
    code = velmar::run(static_cast<int>(arguments.size()), argv.data(), envp, door);
    return testing::internal::GetCapturedStdout();
}

const std::string TOOLKIT = "Velmar " + std::to_string(VELMAR_VERSION_MAJOR) + "." +
                            std::to_string(VELMAR_VERSION_MINOR) + "." + std::to_string(VELMAR_VERSION_PATCH);

const velmar::Door WALL{.name = "wall",
                        .version = "2.1",
                        .about = "A one-liner wall.\n",
                        .more = "More in wall(1).",
                        .body = neverRuns};
const velmar::Door BARE{.body = neverRuns};

}  // namespace

TEST(Run, VersionNamesTheDoorAndTheToolkit) {
    EXPECT_EQ(velmar::version(), TOOLKIT.substr(7));
    const struct {
        const velmar::Door& door;
        const char* program;
        std::string printed;
    } cases[] = {
        {WALL, "/usr/games/oneliner", "oneliner 2.1\n" + TOOLKIT + "\n"},  // named as it was called
        {WALL, "", "wall 2.1\n" + TOOLKIT + "\n"},                          // else as it names itself
        {BARE, "./bare", "bare\n" + TOOLKIT + "\n"},
        {BARE, "", "door\n" + TOOLKIT + "\n"},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(answer(c.door, {c.program, "--version"}, code), c.printed) << c.program;
        EXPECT_EQ(code, 0);
    }
}

TEST(Run, HelpIsTheUsageTheDoorsWordsAndTheToolkits) {
    int code = -1;
    const std::string help = answer(WALL, {"/usr/games/wall", "--help"}, code);
    EXPECT_EQ(code, 0);
    const std::string head = "Usage: wall CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
                             "       wall --help | --version\n"
                             "\n"
                             "A one-liner wall.\n"
                             "\n"
                             "Environment:\n";
    EXPECT_EQ(help.substr(0, head.size()), head) << help;
    for (const char* toolkit : {"  VELCOM1, VELCOM2 ", "  VELCONSOLE ", "  VELATTACH ", "  VELDRIVE_C, ...",
                                "\nExit status: 0 for every orderly end, 99 for a fatal one"})
        EXPECT_NE(help.find(toolkit), std::string::npos) << toolkit;
    EXPECT_TRUE(help.ends_with("through velnode(1).\nMore in wall(1).\n")) << help;
    // -h is the same question.
    EXPECT_EQ(answer(WALL, {"/usr/games/wall", "-h"}, code), help);

    // A door that says nothing of itself: the usage, then the toolkit's part alone.
    const std::string bare = answer(BARE, {"", "--help"}, code);
    EXPECT_EQ(code, 0);
    const std::string bareHead = "Usage: door CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
                                 "       door --help | --version\n"
                                 "\n"
                                 "Environment:\n";
    EXPECT_EQ(bare.substr(0, bareHead.size()), bareHead) << bare;
    const std::size_t toolkit = help.find("Environment:");
    EXPECT_EQ(bare.substr(bare.find("Environment:")), help.substr(toolkit, help.find("More in") - toolkit));
    EXPECT_TRUE(bare.ends_with("through velnode(1).\n")) << bare;
}
