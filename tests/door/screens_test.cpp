// The door's own screens, as the caller receives them.
#include <gtest/gtest.h>

#include "door/door.h"
#include "io/io_fixture.h"

namespace {

class ScreensTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        remoteCaller();
        setByte(g.host.user, users::pageLength, 0);
    }
    // The lines the caller received, split at CR LF.
    static std::vector<std::string> lines(const std::string& bytes) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = bytes.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(bytes.substr(start, p - start));
        out.push_back(bytes.substr(start));
        return out;
    }
};

TEST_F(ScreensTest, PlainHelpScreenLines) {
    platform::keyboard().pushText("\r");
    showHelpScreen();
    auto l = lines(sent());
    ASSERT_GE(l.size(), 20u);
    EXPECT_EQ(l[0], std::string(41, ' ') + "\xda" + std::string(34, '\xc4') + "\xbf");
    EXPECT_EQ(l[1], std::string(41, ' ') + "\xb3      Q U O R L A   H E L P       \xb3");
    EXPECT_EQ(l[5], "   [Enter]     =  Continue to the next screen.");
    EXPECT_EQ(l[7], "   [#]         =  Number of the screen you wish to view next.");
    EXPECT_EQ(l[15], "   [Q]uit      =  Return to PCBoard.");
    EXPECT_EQ(l[16], " ");
    EXPECT_EQ(l[19], " ");
}

TEST_F(ScreensTest, PlainTitleBoxIsSeventyOneWide) {
    platform::keyboard().pushText("\r");
    showTitleScreen();
    EXPECT_EQ(g.session.programName, "Quorla v1.4");
    auto l = lines(sent());
    ASSERT_GE(l.size(), 22u);
    EXPECT_EQ(l[0], " ");
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(l[i].size(), 71u) << i;
    EXPECT_EQ(l[1], "       \xd5" + std::string(62, '\xcd') + "\xb8");
    EXPECT_EQ(l[6], "       \xd4" + std::string(62, '\xcd') + "\xbe");
    EXPECT_EQ(l[7], " ");
}

TEST_F(ScreensTest, AnsiTitleSavesAndRestoresTheCursorInPairs) {
    g.host.graphicsMode = true;
    platform::keyboard().pushText("\r");
    clearSent();
    showTitleScreen();
    std::string all = sent();
    EXPECT_EQ(all.rfind("\x1b[40m\x1b[2J", 0), 0u);
    EXPECT_NE(all.find("\x1b[23H\x1b[0m"), std::string::npos);
    // Whatever a save opens, the next restore closes, in order.
    int open = 0;
    for (std::size_t p = 0; p + 2 < all.size(); ++p) {
        if (all.compare(p, 3, "\x1b[s") == 0) ++open;
        if (all.compare(p, 3, "\x1b[u") == 0) {
            EXPECT_EQ(open, 1) << "at " << p;
            --open;
        }
        ASSERT_LE(open, 1);
    }
}

}  // namespace
