// The public input functions. The input path marks a line cut short by the call's
// end with a byte of its own and hands the sysop's extended keys on as a key that is
// none; a door sees neither: a call that is ending gives nothing.
#include "velmar/input.h"

#include "io/input.h"
#include "state/keys.h"
#include "state/session_state.h"
#include "util/text.h"

namespace velmar {

std::uint8_t getKey() {
    for (;;) {
        const std::uint8_t key = ::getKey();
        if (key == CARRIER_LOST_KEY || g.session.hangupRequested) return 0;
        if (key != NOTHING_KEY) return key;
    }
}

std::string getInputLine() {
    ::getInputLine();
    if (g.session.hangupRequested) return {};
    return g.io.inputLine.str();
}

std::string takeCommandWord() {
    ::takeCommandWord();
    if (g.session.hangupRequested) return {};
    return g.io.commandWord.str();
}

int numberOf(std::string_view text) { return digitsToInt(text); }

}  // namespace velmar
