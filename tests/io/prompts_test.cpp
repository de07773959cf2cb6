#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io_fixture.h"
#include "local/console.h"

namespace {

constexpr std::string_view MORE = "More: (Enter) or (Y)es, (N)o, (NS)non-stop? ";
constexpr std::uint8_t CTRL_K = 11;

class PromptsTest : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        remoteCaller();
        setPageLength(23);
    }
    static void setPageLength(std::uint8_t n) { setByte(g.host.user, users::pageLength, n); }

    // Shows up to `lines` lines the way the file display does, asking before the
    // first and after each. Returns how many lines had been shown at each question.
    std::vector<int> showFile(int lines, bool* stopped = nullptr) {
        std::vector<int> askedAfter;
        if (stopped) *stopped = false;
        for (int shown = 0;; ++shown) {
            const std::size_t before = countOf(sent(), MORE);
            const bool stop = morePrompt();
            if (countOf(sent(), MORE) > before) askedAfter.push_back(shown);
            if (stop) {
                if (stopped) *stopped = true;
                break;
            }
            if (shown == lines) break;
            displayLine("line");
        }
        return askedAfter;
    }
};

TEST_F(PromptsTest, FullPagesOf23Lines) {
    g.io.lineCounter = 1;
    callerTypes("\r\r\r");
    EXPECT_EQ(showFile(60), (std::vector<int>{23, 46}));
    EXPECT_EQ(g.io.lineCounter, 15);  // 14 lines since the last question
}

TEST_F(PromptsTest, ShortPagesAreNeverPaged) {
    struct Case {
        std::uint8_t pageLength;
        std::vector<int> askedAfter;
    };
    const Case cases[] = {{10, {}}, {5, {}}, {0, {}}, {11, {11, 22}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pageLength));
        remoteCaller();
        setPageLength(c.pageLength);
        g.io.lineCounter = 1;
        callerTypes("\r\r\r");
        EXPECT_EQ(showFile(30), c.askedAfter);
    }
}

TEST_F(PromptsTest, AnswerNStopsThisAndFollowingDisplays) {
    for (const char* answer : {"n\r", "N\r"}) {
        SCOPED_TRACE(answer);
        remoteCaller();
        g.io.lineCounter = 24;
        callerTypes(answer);
        EXPECT_TRUE(morePrompt());
        EXPECT_EQ(g.io.lineCounter, 2000);
        EXPECT_TRUE(morePrompt());  // the next display stops without a question
        EXPECT_EQ(countOf(sent(), MORE), 1u);
    }
}

TEST_F(PromptsTest, AnswerNsRunsWithoutQuestions) {
    g.io.lineCounter = 24;
    callerTypes("ns\r");
    EXPECT_FALSE(morePrompt());
    EXPECT_EQ(g.io.lineCounter, -30000);
    bool stopped = true;
    EXPECT_TRUE(showFile(200, &stopped).empty());
    EXPECT_FALSE(stopped);
}

// Non-stop lasts to the end of the display, however long: a 16-bit count up from
// NS's start would bring the question back after some 30,000 lines.
TEST_F(PromptsTest, NonStopStaysNonStopThroughFortyThousandLines) {
    constexpr int LINES = 40000;
    struct Case {
        const char* how;
        std::int16_t start;  // the counter as the display begins
    };
    const Case cases[] = {
        {"NS at More:", 0},
        {"the log-off's closing file", -1000},
        {"just below zero", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        remoteCaller();
        if (c.start == 0) {
            g.io.lineCounter = 24;
            callerTypes("ns\r");
            ASSERT_FALSE(morePrompt());
        } else {
            g.io.lineCounter = c.start;
        }
        const std::int16_t nonStop = g.io.lineCounter;
        bool stopped = false;
        for (int shown = 0; shown < LINES && !stopped; ++shown) {
            displayLine("x");
            stopped = morePrompt();
        }
        EXPECT_FALSE(stopped);
        EXPECT_EQ(countOf(sent(), MORE), c.start == 0 ? 1u : 0u);  // only the question NS answered
        EXPECT_EQ(g.io.lineCounter, nonStop);
    }
}

TEST_F(PromptsTest, OtherAnswersContinueWithAFreshPage) {
    for (const char* answer : {"\r", "y\r", "xx\r"}) {
        SCOPED_TRACE(answer);
        remoteCaller();
        g.io.lineCounter = 24;
        callerTypes(answer);
        EXPECT_FALSE(morePrompt());
        EXPECT_EQ(g.io.lineCounter, 1);
    }
}

TEST_F(PromptsTest, LocalCtrlKStopsTheDisplayWithoutAQuestion) {
    g.io.lineCounter = 5;
    platform::keyboard().push(CTRL_K);
    displayLine("line");
    EXPECT_TRUE(morePrompt());
    EXPECT_EQ(countOf(sent(), MORE), 0u);
    EXPECT_EQ(getKey(), '\r');
}

TEST_F(PromptsTest, CarrierLossDuringTheQuestionStops) {
    g.io.lineCounter = 24;
    setCarrier(false);
    EXPECT_TRUE(morePrompt());
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_EQ(g.io.lineCounter, 2000);
    EXPECT_EQ(countOf(sent(), MORE), 1u);
}

TEST_F(PromptsTest, NoTimeLeftStopsWithoutAQuestion) {
    g.io.lineCounter = 24;
    setWord(g.host.pcbSys, pcbsys::timeAllowed, 0);
    EXPECT_TRUE(morePrompt());
    EXPECT_TRUE(g.session.hangupRequested);
    EXPECT_EQ(countOf(sent(), MORE), 0u);
}

TEST_F(PromptsTest, PlainQuestionIsWipedWithBlanks) {
    g.io.lineCounter = 24;
    callerTypes("Y\r");
    EXPECT_FALSE(morePrompt());
    EXPECT_EQ(sent(), std::string(MORE) + "Y\r" + std::string(46, ' ') + "\r");
}

TEST_F(PromptsTest, GraphicsQuestionIsYellowAndErasedToTheEndOfTheLine) {
    g.host.graphicsMode = true;
    g.host.defaultColor = "0;37";
    g.io.lineCounter = 24;
    callerTypes("Y\r");
    gotoXY(1, 10);
    EXPECT_FALSE(morePrompt());
    EXPECT_EQ(sent(), "\x1b[1;33m" + std::string(MORE) + "\x1b[0;37mY\r\x1b[K");
    EXPECT_EQ(rowTrimmed(9), "");
    EXPECT_EQ(whereX(), 1);
    EXPECT_EQ(whereY(), 10);
}

TEST_F(PromptsTest, PromptInputUpcasesAndWipesAtMost79Blanks) {
    const std::string question(100, '?');
    PString<128> answer;
    g.io.lineCounter = 40;
    callerTypes("ab\r");
    promptInput(question, answer, 5);
    EXPECT_EQ(answer, "AB");
    EXPECT_EQ(g.io.lineCounter, 1);
    EXPECT_EQ(sent(), question + "ab\r" + std::string(79, ' ') + "\r");
}

TEST_F(PromptsTest, PressEnterTakesOneCharacter) {
    g.io.lineCounter = 30;
    callerTypes("xy\r");
    pressEnter();
    const std::string question = "Press (Enter) to continue: ";
    EXPECT_EQ(sent(), "\r\n" + question + "x\a\x18\b \b\r" + std::string(question.size() + 2, ' ') + "\r");
    EXPECT_EQ(g.io.lineCounter, 1);
}

}  // namespace
