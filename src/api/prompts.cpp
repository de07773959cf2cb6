// The public questions. An answer cut short by the call's end is no answer.
#include "velmar/prompts.h"

#include <algorithm>

#include "io/prompts.h"
#include "state/session_state.h"

namespace velmar {

namespace {
constexpr int LONGEST_ANSWER = 128;
}  // namespace

std::string promptInput(std::string_view question, int maximum) {
    PString<LONGEST_ANSWER> answer;
    ::promptInput(question, answer, std::clamp(maximum, 1, LONGEST_ANSWER));
    if (g.session.hangupRequested) return {};
    return answer.str();
}

void pressEnter() { ::pressEnter(); }
bool morePrompt() { return ::morePrompt(); }

}  // namespace velmar
