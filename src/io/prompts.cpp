#include "io/prompts.h"

#include <algorithm>

#include "io/call_time.h"
#include "io/input.h"
#include "io/output.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t SHORTEST_PAGED_PAGE = 11;  // shorter pages are never paged
constexpr std::size_t MOST_WIPE_BLANKS = 79;

}  // namespace

void promptInput(std::string_view question, PString<128>& answer, int maximum) {
    question = question.substr(0, 255);
    displayYellow(question);
    inputText(answer, maximum);
    g.io.lineCounter = 1;
    upcaseInPlace(answer);
    // The question's line is wiped and the cursor left at its start, so what
    // follows overwrites it.
    if (g.host.graphicsMode) {
        displayText("\r\x1b[K");
    } else {
        const std::size_t blanks = std::min(question.size() + answer.length() + 1, MOST_WIPE_BLANKS);
        PString<255> wipe("\r");
        wipe.append(std::string(blanks, ' '));
        wipe += '\r';
        displayText(wipe);
    }
    displayDefaultColor();
}

void pressEnter() {
    newLine();
    PString<128> answer;
    promptInput("Press (Enter) to continue: ", answer, 1);
    g.io.lineCounter = 1;
}

bool morePrompt() {
    checkTimeLimit();
    auto& io = g.io;
    const bool ending = g.session.hangupRequested && !g.session.closingFileShown;
    if (io.lineCounter >= LINE_COUNT_STOP || ending) return true;
    const std::uint8_t pageLength = getByte(g.host.user, users::pageLength);
    if (pageLength >= io.lineCounter) return false;
    if (pageLength < SHORTEST_PAGED_PAGE) return false;

    PString<128> answer;
    promptInput("More: (Enter) or (Y)es, (N)o, (NS)non-stop? ", answer, 2);
    io.lineCounter = 1;
    if (answer == "N" || g.session.hangupRequested) {
        io.lineCounter = LINE_COUNT_STOPPED;
        return true;
    }
    if (answer == "NS") io.lineCounter = LINE_COUNT_NON_STOP;
    return false;
}
