#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util/path_text.h"
#include "util/pstring.h"

namespace {

const std::string LONG_DIR = "C:\\" + std::string(200, 'D');

TEST(PathText, HoldsWhatTheHostAllowsAndCutsBeyond) {
    static_assert(PathText::capacity == PATH_MAX - 1);
    struct Case {
        const char* name;
        std::size_t given;
        std::size_t kept;
    };
    const Case cases[] = {
        {"empty", 0, 0},
        {"past every DOS capacity", 300, 300},
        {"exactly full", PathText::capacity, PathText::capacity},
        {"one too many", PathText::capacity + 1, PathText::capacity},
        {"far too long", 3 * PathText::capacity, PathText::capacity},
    };
    for (const Case& c : cases) {
        const std::string text(c.given, 'p');
        PathText assigned;
        assigned = text;
        EXPECT_EQ(assigned.length(), c.kept) << c.name;
        EXPECT_EQ(assigned, text.substr(0, c.kept)) << c.name;
        EXPECT_EQ(assigned.full(), c.kept == PathText::capacity) << c.name;
        EXPECT_EQ(PathText(std::string_view(text)), text.substr(0, c.kept)) << c.name;
    }
}

TEST(PathText, AppendsUntilFullThenIgnoresTheRest) {
    PathText p(std::string(PathText::capacity - 3, 'd'));
    p += "\\AB";
    EXPECT_TRUE(p.full());
    EXPECT_FALSE(p.push('X'));
    p += "CDEF";
    p += 'G';
    EXPECT_EQ(p.length(), PathText::capacity);
    EXPECT_EQ(p.view().substr(p.length() - 3), "\\AB");
    p.popBack();
    EXPECT_EQ(p.last(), 'A');
}

TEST(PathText, StandsBesidePStringCuttingOnlyWhereThePStringIs) {
    const PathText path(LONG_DIR);
    PString<30> shortText;
    shortText = path;  // a message or record field keeps its own capacity
    EXPECT_EQ(shortText, LONG_DIR.substr(0, 30));
    const PString<255> work(path);
    EXPECT_EQ(work.length(), LONG_DIR.size());
    PathText back;
    back = work;
    EXPECT_EQ(back, path);
    EXPECT_EQ(PathText(PString<8>("C:\\PCB")), "C:\\PCB");
}

TEST(PathText, TakesBackAPartOfItself) {
    PathText p(LONG_DIR);
    p = p.view().substr(3);
    EXPECT_EQ(p, std::string(200, 'D'));
    p.truncate(5);
    EXPECT_EQ(p, "DDDDD");
    p.truncate(50);  // longer than the text: no change
    EXPECT_EQ(p, "DDDDD");
    p.clear();
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.first(), '\0');
}

}  // namespace
