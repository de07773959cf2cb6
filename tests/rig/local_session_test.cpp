// Whole local sessions through the rig: what the sysop at the keyboard sees, the
// exit code, and PCBoard's files afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "door_rig.h"
#include "node_fixture.h"

namespace {

std::string longScreen(int lines) {
    std::string s;
    for (int i = 1; i <= lines; ++i) s += "Line " + std::to_string(i) + " of the long screen\r\n";
    return s;
}

// A node of three subjects; subject 1 has three plain screens, the second long.
void smallNode(DoorRig& rig, const std::map<int, std::string>& dat = {}) {
    rig.writeFile("QUORLA.CNF", dosLines({"Local display", "TUT1", "First steps", "TUT2", "Messages", "TUT3",
                                          "Files"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText(dat));
    rig.writeFile("PCB/USERS", userRecordBytes("SYSOP", 23) + userRecordBytes("JOHN CALLER", 23));
    rig.writeFile("TUT11", dosLines({"Welcome, $FIRST$, to the first screen.", "Ask $SYSOP$ for help."}));
    rig.writeFile("TUT12", longScreen(30));
    rig.writeFile("TUT13", dosLines({"The third and last screen."}));
}

const std::vector<std::string> LOCAL = {"QUORLA.CNF", "PCB", "LOCAL"};

// A file of the node as a message names it: its host path from the root.
std::string inNode(const DoorRig& rig, const std::string& name) {
    return std::filesystem::canonical(rig.node().path()).string() + "/" + name;
}

// Some row of the screen holds the text.
bool holds(const std::vector<std::string>& screen, std::string_view text) {
    for (const auto& r : screen)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(LocalSession, TitleMenuTutorialHelpAndQuit) {
    DoorRig rig;
    smallNode(rig);
    rig.writeFile("PCB/PCBOARD.SYS", std::string(128, 'x'));
    const std::string usersBefore = rig.readFile("PCB/USERS");
    rig.type("\r");     // past the title
    rig.type("1\r");    // subject 1
    rig.type("\r");     // screen 2 (pages after 22 lines)
    rig.type("\r");     // answer "More:"
    rig.type("h\r");    // help from the viewer
    rig.type("\r");     // back from help: screen 2 again
    rig.type("\r");     // answer "More:" once more
    rig.type("q\r");    // quit from the viewer
    EXPECT_EQ(rig.run(LOCAL), 0);

    const auto& shots = rig.screensBeforeSteps();
    ASSERT_EQ(shots.size(), 8u);
    EXPECT_TRUE(holds(shots[0], "H A R B O R   L I G H T S   B B S"));
    EXPECT_TRUE(holds(shots[0], "Press (Enter) to continue: "));
    EXPECT_TRUE(holds(shots[1], "Q U O R L A   M A I N   M E N U"));
    EXPECT_TRUE(holds(shots[1], " 2)  Messages"));
    EXPECT_TRUE(holds(shots[1], "Enter [#] of tutorial to view, [H]elp or \"Q\" to return to PCBoard: "));
    EXPECT_TRUE(holds(shots[2], "Welcome, SYSOP, to the first screen."));
    EXPECT_TRUE(holds(shots[2], "Ask DANA MARSH for help."));
    EXPECT_TRUE(holds(shots[2], "[Enter], [#], [M]ain, [H]elp, [P]revious, [Q]uit"));
    EXPECT_TRUE(holds(shots[3], "More: (Enter) or (Y)es, (N)o, (NS)non-stop? "));
    EXPECT_TRUE(holds(shots[3], "Line 21 of the long screen"));
    EXPECT_FALSE(holds(shots[3], "Line 23 of the long screen"));
    EXPECT_TRUE(holds(shots[4], "Line 30 of the long screen"));
    EXPECT_TRUE(holds(shots[5], "[Q]uit      =  Return to PCBoard."));
    EXPECT_TRUE(holds(shots[6], "More: (Enter) or (Y)es, (N)o, (NS)non-stop? "));
    EXPECT_TRUE(holds(shots[7], "Line 30 of the long screen"));
    EXPECT_TRUE(rig.showed("<Velmar 2.8"));
    EXPECT_FALSE(rig.showed("Returning to system."));  // a local session never says it

    // USERS record 1 comes back with the local page length and nothing else changed.
    std::string usersAfter = rig.readFile("PCB/USERS");
    ASSERT_EQ(usersAfter.size(), usersBefore.size());
    std::string expected = usersBefore;
    expected[110] = 22;
    EXPECT_EQ(usersAfter, expected);
    // PCBOARD.SYS holds the local session's values over its first 128 bytes.
    std::string sys = rig.readFile("PCB/PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(0, 2), "-1");
    EXPECT_EQ(sys.substr(18, 5), "Local");
    EXPECT_EQ(sys.substr(56, 5), "10:00");
    EXPECT_EQ(static_cast<unsigned char>(sys[23]), 1);
    EXPECT_EQ(static_cast<unsigned char>(sys[61]), 120);
}

TEST(LocalSession, MenuChoicesAndInvalidItems) {
    DoorRig rig;
    smallNode(rig);
    rig.type("\r");
    rig.type("9\r");   // out of range
    rig.type("\r");    // past "Press (Enter)"
    rig.type("\r");    // empty line: the menu again, no message
    rig.type("x\r");   // no digits
    rig.type("\r");
    rig.type("QUIT\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    const auto& shots = rig.screensBeforeSteps();
    ASSERT_EQ(shots.size(), 7u);
    EXPECT_TRUE(holds(shots[2], "Invalid menu item selected"));
    EXPECT_TRUE(holds(shots[5], "Invalid menu item selected"));
}

TEST(LocalSession, PlainMenuStandsAtTheFootOfTheScreen) {
    DoorRig rig;
    smallNode(rig);
    rig.type("\r");
    rig.type("q\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    const auto& menu = rig.screensBeforeSteps().at(1);
    // The status line holds rows 24 and 25; the prompt stands on row 23.
    EXPECT_NE(menu[22].find("Enter [#] of tutorial"), std::string::npos) << menu[22];
}

TEST(LocalSession, ViewerPreviousAndMissingSubjectFiles) {
    DoorRig rig;
    smallNode(rig);
    rig.type("\r");
    rig.type("2\r");   // subject 2 has no screens
    rig.type("\r");    // past "Press (Enter)"
    rig.type("1\r");
    rig.type("p\r");   // P on screen 1: back to the menu
    rig.type("q\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    const auto& shots = rig.screensBeforeSteps();
    ASSERT_EQ(shots.size(), 6u);
    bool missing = false, menuAgain = false;
    for (const auto& r : shots[2]) missing |= r.find("No tutorial files found for that subject...please notify SYSOP") != std::string::npos;
    for (const auto& r : shots[5]) menuAgain |= r.find("M A I N   M E N U") != std::string::npos;
    EXPECT_TRUE(missing);
    EXPECT_TRUE(menuAgain);
}

// A screen file that is a named pipe (or a device) is a file that cannot be opened:
// the subject ends there, and nothing waits for a writer that never comes.
TEST(LocalSession, AScreenThatIsNoOrdinaryFileCountsAsMissing) {
    DoorRig rig;
    smallNode(rig);
    std::filesystem::remove(rig.node().file("TUT12"));
    ASSERT_EQ(::mkfifo(rig.node().file("TUT12").c_str(), 0600), 0);
    rig.type("\r");
    rig.type("1\r");  // screen 1
    rig.type("\r");   // screen 2 would be the pipe
    rig.type("q\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    EXPECT_TRUE(holds(rig.screensBeforeSteps().at(3), "M A I N   M E N U")) << rig.finalText();
}

TEST(LocalSession, KeyboardTimeoutEndsTheCall) {
    DoorRig rig;
    smallNode(rig, {{89, "1"}});
    rig.type("\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    EXPECT_TRUE(rig.showed("Keyboard Time Expired!"));
    std::string log = rig.readFile("PCB/CALLER");
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(log.substr(0, 28), "      Keyboard Time Expired!");
}

TEST(LocalSession, NoSubjectsEndsWithTheNotice) {
    DoorRig rig;
    smallNode(rig);
    rig.writeFile("QUORLA.CNF", dosLines({"Only the toolkit line"}));
    rig.type("\r");
    EXPECT_EQ(rig.run(LOCAL), 0);
    EXPECT_TRUE(rig.showed("No tutorials indicated in config file, please notify SYSOP..."));
}

TEST(FatalPaths, UsageErrorWritesTheDoorErrorFile) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"X", "Y", "local"}, {"X", "Y", "LOCAL", "EXTRA"}, {"X"}}) {
        DoorRig rig;
        smallNode(rig);
        EXPECT_EQ(rig.run(args), 99);
        EXPECT_TRUE(rig.showed("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"));
        EXPECT_FALSE(rig.showed("Gasp!!"));
        std::string err = rig.readFile("$door.err");
        EXPECT_EQ(err, "12-22-26 10:00 Velmar Version 2.8\xe1 of 08-28-88 for PCB 14.0\r\n"
                       " Error:  Invalid command parameters\r\n");
    }
}

TEST(FatalPaths, MissingConfigurationInALocalSession) {
    DoorRig rig;
    smallNode(rig);
    rig.sysopWatches();  // the pause is for a sysop who sees the screen
    rig.writeFile("$door.err", "earlier error\r\n");
    rig.type("\r");
    EXPECT_EQ(rig.run({"MISSING.CNF", "PCB", "LOCAL"}), 99);
    std::string err = rig.readFile("$door.err");
    ASSERT_EQ(err.rfind("earlier error\r\n", 0), 0u) << err;
    EXPECT_NE(err.find("Quorla v1.4 Version 2.8"), std::string::npos) << err;
    EXPECT_NE(err.find("\r\n Runtime error: ERR=2 PC="), std::string::npos) << err;
    EXPECT_FALSE(rig.fileExists("PCB/$DOOR.BAT"));
    EXPECT_FALSE(rig.showed("Gasp!!"));
    EXPECT_TRUE(rig.showed("(15 second delay) Press (Enter):"));
}

// $DOOR.BAT takes the BBS back to SYSTEM_DIR however it was written: the drive line
// only for a name with a drive, then a change to the whole rest of it.
TEST(FatalPaths, RemoteSessionWithoutItsConfiguration) {
    const struct {
        const char* systemDir;
        const char* doorBat;
    } cases[] = {
        {"PCB", "cd PCB\r\n%1\r\n"},
        {"C:\\PCB", "C:\r\ncd \\PCB\r\n%1\r\n"},
        {"D:PCB", "D:\r\ncd PCB\r\n%1\r\n"},
        {"\\PCB", "cd \\PCB\r\n%1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemDir);
        DoorRig rig;
        smallNode(rig);
        rig.setEnvironment({"VELDRIVE_C=" + rig.node().path(), "VELDRIVE_D=" + rig.node().path()});
        rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(2));
        EXPECT_EQ(rig.run({"GONE.CNF", c.systemDir}), 99);
        std::string err = rig.readFile("$door.err");
        EXPECT_NE(err.find("Velmar Version 2.8"), std::string::npos) << err;
        EXPECT_NE(err.find(" Error: Can't open (no such file): " + inNode(rig, "GONE.CNF") + "\r\n"), std::string::npos)
            << err;
        EXPECT_EQ(rig.readFile("PCB/$DOOR.BAT"), c.doorBat);
        EXPECT_TRUE(rig.showed("Gasp!!  Something is wrong!  Returning to system..."));
    }
}

TEST(FatalPaths, MissingPcbDatAndUsers) {
    {
        DoorRig rig;
        smallNode(rig);
        rig.writeFile("PCB/PCBOARD.DAT", "");
        std::filesystem::remove(rig.node().file("PCB/PCBOARD.DAT"));
        EXPECT_EQ(rig.run(LOCAL), 99);
        EXPECT_NE(rig.readFile("$door.err").find(" Error: Can't open (no such file): " + inNode(rig, "PCB/PCBOARD.DAT")),
                  std::string::npos);
    }
    {
        DoorRig rig;
        smallNode(rig);
        std::filesystem::remove(rig.node().file("PCB/USERS"));
        EXPECT_EQ(rig.run(LOCAL), 99);
        EXPECT_NE(rig.readFile("$door.err").find(" Error: Can't open (no such file): " + inNode(rig, "PCB/USERS")),
                  std::string::npos);
    }
    {
        DoorRig rig;
        smallNode(rig);
        rig.writeFile("PCB/USERS", "short");
        EXPECT_EQ(rig.run(LOCAL), 99);
        EXPECT_NE(rig.readFile("$door.err").find(" Error: Error reading USER record"), std::string::npos);
    }
    {
        // Cut short before the USERS path: the error names the line, not an empty file.
        DoorRig rig;
        smallNode(rig);
        rig.writeFile("PCB/PCBOARD.DAT", "*** PCBoard Version 14.0 data file ***\r\n-1\r\n");
        EXPECT_EQ(rig.run(LOCAL), 99);
        EXPECT_NE(rig.readFile("$door.err").find(
                      " Error: Line 29 of PCBOARD.DAT, the USERS file's path, is empty: " + inNode(rig, "PCB/PCBOARD.DAT")),
                  std::string::npos)
            << rig.readFile("$door.err");
    }
}

// The sample node of `make demo`: every subject opens, and the session ends with
// the sysop's record and PCBOARD.SYS written back.
TEST(DemoNode, EverySubjectOpensAndTheSessionEndsCleanly) {
    DoorRig rig;
    rig.useDemoNode();
    const std::string usersBefore = rig.readFile("PCB/USERS");
    rig.type("\r");
    for (const char* subject : {"1\r", "2\r", "3\r"}) {
        rig.type(subject);
        rig.type("m\r");  // back to the menu from the first screen
    }
    rig.type("q\r");
    EXPECT_EQ(rig.run(LOCAL), 0);

    const auto& shots = rig.screensBeforeSteps();
    ASSERT_EQ(shots.size(), 8u);
    EXPECT_TRUE(holds(shots[0], "H A R B O R   L I G H T S   B B S"));
    for (std::size_t shot : {2u, 4u, 6u}) {
        EXPECT_TRUE(holds(shots[shot], "screen 1 of 3")) << shot;
        EXPECT_FALSE(holds(shots[shot], "More:")) << shot;  // a first screen fits one page
        EXPECT_TRUE(holds(shots[shot], "[Enter], [#], [M]ain, [H]elp, [P]revious, [Q]uit")) << shot;
    }
    EXPECT_TRUE(holds(shots[2], "Welcome, SYSOP!"));
    EXPECT_EQ(rig.readFile("PCB/USERS").size(), usersBefore.size());
    const std::string sys = rig.readFile("PCB/PCBOARD.SYS");
    ASSERT_GE(sys.size(), 128u);
    EXPECT_EQ(sys.substr(18, 5), "Local");
}
