// The sysop's status rows: each page drawn against a caller whose every field is
// distinct, then rows 24 and 25 (screen rows 23 and 24 here) stated whole, as text
// and as attributes.
#include "sysop/status_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "io/io_fixture.h"
#include "local/console.h"
#include "util/flag_set.h"
#include "util/heap_string.h"

namespace {

// The status rows, 0-based as the screen model counts them.
constexpr int TOP = 23;
constexpr int BOTTOM = 24;

constexpr int STATUS = 112;         // black on light grey
constexpr int BRIGHT = 15;          // bright white on black: the node id
constexpr int FLAG = 240;           // the sysop flag character
constexpr int SYSOP_FLAG_COL = 72;  // 0-based: column 73

std::string pad(std::string text) {
    text.resize(platform::SCREEN_COLUMNS, ' ');
    return text;
}

std::vector<int> attrs(int r) {
    std::vector<int> out;
    for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) out.push_back(attrAt(r, c));
    return out;
}

struct Span {
    int from, count, attr;  // 0-based columns
};
// A status row's attributes: 112 but for the spans given.
std::vector<int> statusAttrs(std::initializer_list<Span> spans = {}) {
    std::vector<int> out(platform::SCREEN_COLUMNS, STATUS);
    for (const Span& s : spans)
        for (int c = s.from; c < s.from + s.count; ++c) out[c] = s.attr;
    return out;
}

// The eight-byte MBF double of a whole number (exponent byte last, biased so that
// 0.5 <= fraction < 1; the sign bit on top of byte 6; 0 is all zero bytes).
std::array<std::uint8_t, 8> mbf(double value) {
    std::array<std::uint8_t, 8> b{};
    if (value == 0) return b;
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    b[7] = static_cast<std::uint8_t>(exponent + 128);
    auto bits = static_cast<std::uint64_t>(std::ldexp(fraction * 2 - 1, 39));
    for (int i = 2; i <= 5; ++i, bits >>= 8) b[i] = static_cast<std::uint8_t>(bits & 0xFF);
    b[6] = static_cast<std::uint8_t>(bits & 0x7F);
    return b;
}

void setMbf(TextField f, double value) {
    const auto b = mbf(value);
    std::copy(b.begin(), b.end(), g.host.user.begin() + static_cast<std::ptrdiff_t>(f.offset));
}

void setConferences(std::initializer_list<int> registered) {
    FlagSet40 flags;
    for (int n : registered) setFlag(flags, n);
    std::copy(flags.bytes.begin(), flags.bytes.end(),
              g.host.user.begin() + static_cast<std::ptrdiff_t>(users::conferenceFlags.offset));
}

// The pages the output path asked to be drawn again.
std::vector<int> redrawnPages;
void countedRedraw(int page) {
    redrawnPages.push_back(page);
    drawStatusLine(page);
}
int carrierWatches = 0;
void countedCarrierWatch() { ++carrierWatches; }

// The caller page's row 25: the counts and flags, then from column 66 the time
// mode and the help key.
std::string callerBottom(const std::string& counts) {
    return pad(counts + std::string(65 - counts.size(), ' ') + "C (Home)=Help");
}

// The rows as the caller of the fixture draws them on each page.
const std::string CALLER_TOP = pad(" (2400) ANNA QUILL - HALIFAX, NS                            Quorla 13:45N21:07");
const std::string CALLER_BOTTOM = pad(" (08-15-88)  #On=345  Sec7=20  Up=12/3k  Dn=34/146k  (PBA)       C (Home)=Help");
const std::string HELP_TOP =
    pad("  Alt- N=Next X=Exit F=File-Out I=File-In   \x18\x19=+/-5min   PgUp/Dn=Info  v2.8\xe1");
const std::string HELP_BOTTOM =
    pad("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat");
const std::string ACCOUNT_TOP = pad("  902-555-0101  /  902-555-0202   E/D: 891231  P/W: ************");
const std::string ACCOUNT_BOTTOM = pad("  C1: LIKES ANSI                       C2: SYSOP'S COUSIN");
const std::string CONFERENCE_TOP = pad("              (M123456789012345678901234567890123456789)");
const std::string CONFERENCE_BOTTOM = pad("  MBase Areas: X  X     X");

class StatusLineTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        clock_->set(platform::DateTime{1988, 8, 28, 21, 7});
        redrawnPages.clear();
        carrierWatches = 0;
        hooks.statusRedraw = countedRedraw;
        hooks.carrierWatch = countedCarrierWatch;

        g.session.programName = "Quorla";
        auto& sys = g.host.pcbSys;
        setText(sys, pcbsys::printerFlag, "-1");
        setText(sys, pcbsys::pageBellFlag, "-1");
        setText(sys, pcbsys::callerAlarmFlag, "-1");
        setByte(sys, pcbsys::sysopFlag, 'N');
        setText(sys, pcbsys::logonTime, "13:45");
        setByte(sys, pcbsys::conference, 7);
        g.host.connectSpeedText = "2400";
        g.host.callerFullName = "ANNA QUILL";
        g.host.timeMode = 'C';

        auto& u = g.host.user;
        setText(u, users::city, "HALIFAX, NS");
        setText(u, users::password, "SECRET");
        setText(u, users::dataPhone, "902-555-0101");
        setText(u, users::voicePhone, "902-555-0202");
        setText(u, users::lastDateOn, "880815");
        setText(u, users::expirationDate, "891231");
        setByte(u, users::securityLevel, 20);
        setWord(u, users::timesOn, 345);
        setWord(u, users::uploads, 12);
        setWord(u, users::downloads, 34);
        setText(u, users::comment1, "LIKES ANSI");
        setText(u, users::comment2, "SYSOP'S COUSIN");
        setMbf(users::uploadBytes, 2600);      // 2.54k
        setMbf(users::downloadBytes, 150000);  // 146.48k
        setConferences({0, 3, 9});

        g.host.pcbDat.networkNode = false;
        setHeapString(g.host.pcbDat.nodeId, "N7");
        g.host.pcbDat.highestConference = 9;

        // The status line on, its rows still holding what was there before.
        markRows();
        setWindow(1, 1, 80, 23);
        g.sysop.statusLineShown = true;
        gotoXY(1, 23);
    }

    static void expectRows(const std::string& top, const std::string& bottom,
                           const std::vector<int>& topAttrs = statusAttrs()) {
        EXPECT_EQ(row(TOP), top);
        EXPECT_EQ(row(BOTTOM), bottom);
        EXPECT_EQ(attrs(TOP), topAttrs);
        EXPECT_EQ(attrs(BOTTOM), statusAttrs());
    }
};

// --- the pages ------------------------------------------------------------------

TEST_F(StatusLineTest, CallerPage) {
    drawStatusLine(PAGE_CALLER);
    expectRows(CALLER_TOP, CALLER_BOTTOM, statusAttrs({{SYSOP_FLAG_COL, 1, FLAG}}));
}

TEST_F(StatusLineTest, AnyOtherPageNumberIsTheCallerPage) {
    for (int page : {-1, 4, 99}) {
        SCOPED_TRACE(page);
        markRows();
        drawStatusLine(page);
        expectRows(CALLER_TOP, CALLER_BOTTOM, statusAttrs({{SYSOP_FLAG_COL, 1, FLAG}}));
    }
}

TEST_F(StatusLineTest, HelpPage) {
    drawStatusLine(PAGE_HELP);
    expectRows(HELP_TOP, HELP_BOTTOM);
}

TEST_F(StatusLineTest, AccountPageNeverShowsThePassword) {
    drawStatusLine(PAGE_ACCOUNT);
    expectRows(ACCOUNT_TOP, ACCOUNT_BOTTOM);
}

TEST_F(StatusLineTest, ConferencePage) {
    drawStatusLine(PAGE_CONFERENCES);
    expectRows(CONFERENCE_TOP, CONFERENCE_BOTTOM);
}

TEST_F(StatusLineTest, ConferenceFlagsRunToTheHighestConferenceButNotPastTheFortieth) {
    struct Case {
        int highest;
        std::initializer_list<int> registered;
        std::string flags;
    } cases[] = {
        {0, {0}, "X"},
        {0, {1}, " "},
        {9, {0, 9}, "X" + std::string(8, ' ') + "X"},
        {39, {1, 38, 39}, " X" + std::string(36, ' ') + "XX"},
        {60, {0, 39}, "X" + std::string(38, ' ') + "X"},
        // So many blank columns would run past the row's end and scroll the screen.
        {200, {0, 39}, "X" + std::string(38, ' ') + "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest);
        markRows();
        setConferences(c.registered);
        g.host.pcbDat.highestConference = static_cast<std::int16_t>(c.highest);
        drawStatusLine(PAGE_CONFERENCES);
        expectRows(CONFERENCE_TOP, pad(std::string("  MBase Areas: ") + c.flags));
        EXPECT_EQ(row(0), markedRow(0));
    }
}

TEST_F(StatusLineTest, CallerFlagsEachShowTheirOwnLetter) {
    struct Case {
        bool printer, bell, alarm;
        const char* shown;
    } cases[] = {
        {false, false, false, "()"}, {true, false, false, "(P)"}, {false, true, false, "(B)"},
        {false, false, true, "(A)"}, {true, false, true, "(PA)"}, {true, true, true, "(PBA)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        setText(g.host.pcbSys, pcbsys::printerFlag, c.printer ? "-1" : " 0");
        setText(g.host.pcbSys, pcbsys::pageBellFlag, c.bell ? "-1" : " 0");
        setText(g.host.pcbSys, pcbsys::callerAlarmFlag, c.alarm ? "-1" : " 0");
        drawStatusLine(PAGE_CALLER);
        EXPECT_EQ(row(BOTTOM), callerBottom(std::string(" (08-15-88)  #On=345  Sec7=20  Up=12/3k  Dn=34/146k  ") +
                                            c.shown));
    }
}

TEST_F(StatusLineTest, KilobytesAreRoundedToWholeNumbers) {
    struct Case {
        double bytes;
        const char* shown;
    } cases[] = {
        {0, "0"}, {300, "0"}, {511, "0"}, {512, "1"}, {1536, "2"}, {2600, "3"},
        // Past what a 16-bit number holds.
        {100000000, "97656"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        setMbf(users::uploadBytes, c.bytes);
        drawStatusLine(PAGE_CALLER);
        EXPECT_EQ(row(BOTTOM), callerBottom(std::string(" (08-15-88)  #On=345  Sec7=20  Up=12/") + c.shown +
                                            "k  Dn=34/146k  (PBA)"));
    }
    // A damaged total past what a machine integer holds is still its number.
    setMbf(users::uploadBytes, 1e25);
    drawStatusLine(PAGE_CALLER);
    EXPECT_NE(row(BOTTOM).find("Up=12/97656249999"), std::string::npos) << row(BOTTOM);  // 10^25 / 1024, to MBF precision
}

// Damaged totals make the bottom row longer than the screen: it is cut at its
// edge, and neither the window above nor the row itself moves.
TEST_F(StatusLineTest, AnOverlongRowIsCutAtTheEdgeAndNothingScrolls) {
    setMbf(users::uploadBytes, 1e30);
    setMbf(users::downloadBytes, 1e30);
    markRows();
    gotoXY(1, 12);
    drawStatusLine(PAGE_CALLER);
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row(r), markedRow(r)) << r;
    EXPECT_EQ(row(BOTTOM).substr(66, 14), " (Home)=Help  ") << row(BOTTOM);
    EXPECT_EQ(whereY(), 12);
}

TEST_F(StatusLineTest, NetworkNodeIdStandsBrightBeforeEveryPageButTheHelp) {
    g.host.pcbDat.networkNode = true;
    struct Case {
        int page;
        const char* top;
    } cases[] = {
        {PAGE_CALLER, "N7 (2400) ANNA QUILL - HALIFAX, NS                          Quorla 13:45N21:07"},
        {PAGE_ACCOUNT, "N7  902-555-0101  /  902-555-0202   E/D: 891231  P/W: ************"},
        {PAGE_CONFERENCES, "N7            (M123456789012345678901234567890123456789)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        markRows();
        drawStatusLine(c.page);
        EXPECT_EQ(row(TOP), pad(c.top));
        const Span flag{SYSOP_FLAG_COL, c.page == PAGE_CALLER ? 1 : 0, FLAG};
        EXPECT_EQ(attrs(TOP), statusAttrs({{0, 3, BRIGHT}, flag}));
    }
    drawStatusLine(PAGE_HELP);
    expectRows(HELP_TOP, HELP_BOTTOM);
}

TEST_F(StatusLineTest, ALongNameLetTheProgramNameOverwriteTheCity) {
    g.host.connectSpeedText = "14400";
    g.host.callerFullName = "BARTHOLOMEW Q. HAVERSTOCK";
    setText(g.host.user, users::city, "ANNAPOLIS ROYAL, NS, CAN");
    drawStatusLine(PAGE_CALLER);
    EXPECT_EQ(row(TOP), pad(" (14400) BARTHOLOMEW Q. HAVERSTOCK - ANNAPOLIS ROYAL, NS, CAQuorla 13:45N21:07"));
    EXPECT_EQ(attrs(TOP), statusAttrs({{SYSOP_FLAG_COL, 1, FLAG}}));
}

TEST_F(StatusLineTest, APageAfterAnotherLeavesNothingOfIt) {
    struct Page {
        int page;
        const std::string *top, *bottom;
    };
    const Page pages[] = {
        {PAGE_CALLER, &CALLER_TOP, &CALLER_BOTTOM},
        {PAGE_HELP, &HELP_TOP, &HELP_BOTTOM},
        {PAGE_ACCOUNT, &ACCOUNT_TOP, &ACCOUNT_BOTTOM},
        {PAGE_CONFERENCES, &CONFERENCE_TOP, &CONFERENCE_BOTTOM},
    };
    for (const Page& before : pages) {
        for (const Page& after : pages) {
            SCOPED_TRACE(testing::Message() << before.page << " then " << after.page);
            drawStatusLine(before.page);
            drawStatusLine(after.page);
            expectRows(*after.top, *after.bottom,
                       statusAttrs({{SYSOP_FLAG_COL, after.page == PAGE_CALLER ? 1 : 0, FLAG}}));
        }
    }
}

// --- every drawing --------------------------------------------------------------

TEST_F(StatusLineTest, TheCursorComesBackAboveTheStatusRows) {
    struct Case {
        int column, row, backColumn, backRow;
    } cases[] = {
        {33, 12, 33, 12}, {80, 23, 80, 23}, {7, 24, 7, 23}, {5, 25, 5, 23}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        gotoXY(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row));
        drawStatusLine(PAGE_CALLER);
        EXPECT_EQ(whereX(), c.backColumn);
        EXPECT_EQ(whereY(), c.backRow);
        EXPECT_EQ(g.io.windowBottom, 23);
        EXPECT_EQ(g.io.textAttr, BRIGHT);
    }
    EXPECT_EQ(row(0), markedRow(0));  // nothing above the status rows moved
    EXPECT_EQ(row(22), markedRow(22));
}

TEST_F(StatusLineTest, EveryDrawingWatchesTheCarrier) {
    drawStatusLine(PAGE_CALLER);
    drawStatusLine(PAGE_HELP);
    showStatusNotice("notice");
    EXPECT_EQ(carrierWatches, 3);
}

TEST_F(StatusLineTest, DisplayFlagOffBlanksTheWholeScreenInsteadOfDrawing) {
    setText(g.host.pcbSys, pcbsys::displayFlag, " 0");
    const std::function<void()> drawings[] = {
        [] { drawStatusLine(PAGE_CALLER); },     [] { drawStatusLine(PAGE_HELP); },
        [] { drawStatusLine(PAGE_ACCOUNT); },    [] { drawStatusLine(PAGE_CONFERENCES); },
        [] { showStatusNotice("12345/600000"); },
    };
    int n = 0;
    for (const auto& draw : drawings) {
        SCOPED_TRACE(n++);
        markRows();
        gotoXY(40, 12);
        draw();
        for (int r = 0; r < platform::SCREEN_ROWS; ++r) {
            EXPECT_EQ(row(r), pad("")) << "row " << r;
            EXPECT_EQ(attrs(r), std::vector<int>(platform::SCREEN_COLUMNS, BRIGHT)) << "row " << r;
        }
        EXPECT_EQ(whereX(), 1);
        EXPECT_EQ(whereY(), 1);
        EXPECT_EQ(g.io.windowBottom, 23);
    }
}

// --- on and off -----------------------------------------------------------------

TEST_F(StatusLineTest, OnFromTheBottomRowScrollsTwiceThenDrawsTheCallerPage) {
    setWindow(1, 1, 80, 25);
    g.sysop.statusLineShown = false;
    gotoXY(12, 25);
    statusLineOn();
    EXPECT_EQ(row(0), markedRow(2));
    EXPECT_EQ(row(20), markedRow(22));
    expectRows(CALLER_TOP, CALLER_BOTTOM, statusAttrs({{SYSOP_FLAG_COL, 1, FLAG}}));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 23);
    EXPECT_EQ(g.io.windowBottom, 23);
    EXPECT_TRUE(g.sysop.statusLineShown);
}

TEST_F(StatusLineTest, OffClearsBothRowsAndGivesTheScreenBack) {
    drawStatusLine(PAGE_ACCOUNT);
    gotoXY(30, 10);
    statusLineOff();
    EXPECT_EQ(row(TOP), pad(""));
    EXPECT_EQ(row(BOTTOM), pad(""));
    EXPECT_EQ(row(22), markedRow(22));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 23);
    EXPECT_EQ(g.io.windowBottom, 25);
    EXPECT_FALSE(g.sysop.statusLineShown);
}

// --- the notice -----------------------------------------------------------------

TEST_F(StatusLineTest, NoticeTakesTheTopStatusRowAndBlanksTheRest) {
    const std::string eighty(80, '#');
    struct Case {
        std::string text, top;
    } cases[] = {
        {"12345/600000/600000", pad("12345/600000/600000")},
        {eighty, eighty},
        {eighty + "cut", eighty},
        {"first line\r\nsecond", pad("first line")},
        {"", pad("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        markRows();
        drawStatusLine(PAGE_CALLER);
        gotoXY(9, 25);
        showStatusNotice(c.text);
        expectRows(c.top, pad(""));
        EXPECT_EQ(row(0), markedRow(0));  // nothing scrolled
        EXPECT_EQ(whereX(), 9);
        EXPECT_EQ(whereY(), 23);
        EXPECT_EQ(g.io.windowBottom, 23);
        EXPECT_EQ(g.io.textAttr, BRIGHT);
    }
}

TEST_F(StatusLineTest, NoticeStaysUntilThePageIsDrawnAgain) {
    drawStatusLine(PAGE_CONFERENCES);
    showStatusNotice("12345/600000/600000");
    displayText("Caller's text");
    EXPECT_EQ(row(TOP), pad("12345/600000/600000"));
    drawStatusLine(PAGE_HELP);
    expectRows(HELP_TOP, HELP_BOTTOM);
}

TEST_F(StatusLineTest, NoticeWithTheStatusLineOffIsALineOfItsOwn) {
    statusLineOff();
    markRows();
    gotoXY(1, 10);
    showStatusNotice("12345/600000/600000");
    EXPECT_EQ(row(9), "12345/600000/600000" + markedRow(9).substr(19));
    EXPECT_EQ(row(TOP), markedRow(TOP));
    EXPECT_EQ(row(BOTTOM), markedRow(BOTTOM));
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 11);
}

// --- the caller's text through the local ANSI driver ----------------------------

TEST_F(StatusLineTest, CallersClearsAndScrollsBringThePageBackAtOnce) {
    remoteCaller();
    struct Case {
        const char* name;
        std::string text;
        bool wipes;
    } cases[] = {
        {"clear screen", "\x1b[2JWelcome", true},
        {"erase below row 5", "\x1b[5;1H\x1b[J", true},
        {"erase above from row 24", "\x1b[24;1H\x1b[1J", true},
        {"erase line on row 25", "\x1b[25;1H\x1b[K", true},
        {"erase whole line 24", "\x1b[24;10H\x1b[2K", true},
        {"line feed on row 25", "\x1b[25;1H\n", true},
        {"wrap on row 25", "\x1b[25;80Hab", true},
        {"text placed on row 24", "\x1b[24;5Hxy", true},
        {"text placed on row 23", "\x1b[23;5Hxy", false},
        {"erase above from row 23", "\x1b[23;1H\x1b[1J", false},
        {"erase line 23", "\x1b[23;1H\x1b[2K", false},
        {"line feed on row 24", "\x1b[24;1H\n", false},
        {"an unknown erase", "\x1b[3J", false},
        {"plain text", "Hello", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markRows();
        gotoXY(1, 12);
        drawStatusLine(PAGE_ACCOUNT);
        redrawnPages.clear();
        clearSent();
        displayText(c.text);
        EXPECT_EQ(sent(), c.text);  // the caller's bytes are the caller's alone
        EXPECT_EQ(redrawnPages, c.wipes ? std::vector<int>{PAGE_ACCOUNT} : std::vector<int>{});
        expectRows(ACCOUNT_TOP, ACCOUNT_BOTTOM);
    }
}

TEST_F(StatusLineTest, ACallersClearScreenLeavesTheTextAndCursorWhereTheCallerPutThem) {
    remoteCaller();
    drawStatusLine(PAGE_CONFERENCES);
    clearSent();
    displayText("\x1b[2J\x1b[1;33mWelcome");
    EXPECT_EQ(sent(), "\x1b[2J\x1b[1;33mWelcome");
    EXPECT_EQ(row(0), pad("Welcome"));
    EXPECT_EQ(row(1), pad(""));
    EXPECT_EQ(row(22), pad(""));
    expectRows(CONFERENCE_TOP, CONFERENCE_BOTTOM);
    EXPECT_EQ(whereX(), 8);
    EXPECT_EQ(whereY(), 1);
    EXPECT_EQ(g.io.windowBottom, 23);
}

TEST_F(StatusLineTest, AClearWipesANoticeAndThePageComesBack) {
    drawStatusLine(PAGE_HELP);
    showStatusNotice("12345/600000/600000");
    displayText("\x1b[2J");
    expectRows(HELP_TOP, HELP_BOTTOM);
}

TEST_F(StatusLineTest, WithoutTheStatusLineAClearIsTheCallersAlone) {
    statusLineOff();
    displayText("\x1b[2J");
    EXPECT_EQ(redrawnPages, std::vector<int>{});
    EXPECT_EQ(row(TOP), pad(""));
    EXPECT_EQ(row(BOTTOM), pad(""));
}

}  // namespace
