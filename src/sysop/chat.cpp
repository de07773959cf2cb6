// The sysop's chat: both sides type on one screen, the sysop in green, the caller
// in white, until the sysop presses ESC or the call ends.
#include "sysop/chat.h"

#include "io/call_time.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/output.h"
#include "local/console.h"
#include "state/keys.h"
#include "state/session_state.h"
#include "sysop/display_file.h"
#include "util/datetime.h"

namespace {
constexpr char CHAT_MODE = '7';
constexpr int LAST_COLUMN = 78;       // past it any character starts a new line
constexpr int LAST_WORD_COLUMN = 68;  // past it a word after a blank starts a new line
}  // namespace

void sysopChat() {
    if (g.sysop.chatActive) return;
    g.sysop.chatActive = true;
    newLine();
    newLine();
    consoleWrite("Press (ESC) to exit chat mode.  ");
    logMessage("Sysop CHAT active at " + timeString(), true);
    displayFile("VELCHAT");
    std::uint8_t key = '?';
    // The chat keeps its own column: the local cursor stands still while the local
    // display is off, and the caller's line must wrap all the same.
    int column = 1;
    auto lineEnd = [&column] {
        newLine();
        column = 1;
    };
    auto show = [&column](std::string_view text, int moved) {
        displayText(text);
        column += moved;
    };
    for (;;) {
        setTimeMode(CHAT_MODE);
        std::uint8_t previous = key;
        key = getKey();
        displayText(g.io.lastKeyRemote ? colorWhite() : colorGreen());
        switch (key) {
            case KEY_LINE_FEED:
            case KEY_CTRL_Z:
            case KEY_ESC:
            case NOTHING_KEY:
            case CARRIER_LOST_KEY: break;  // the call's end, no character
            case KEY_SPACE:
                if (column > LAST_COLUMN)
                    lineEnd();
                else
                    show(" ", 1);
                break;
            case KEY_BACKSPACE:
            case KEY_DELETE:
                if (column > 1) show("\b \b", -1);
                break;
            case KEY_ENTER: lineEnd(); break;
            default:
                if ((previous == KEY_SPACE && column > LAST_WORD_COLUMN) || column > LAST_COLUMN) lineEnd();
                show(PString<1>::ofChar(static_cast<char>(key)).view(), 1);
                break;
        }
        if ((key == KEY_ESC && !g.io.lastKeyRemote) || key == CARRIER_LOST_KEY) break;
    }
    newLine();
    logMessage("Sysop CHAT ended at " + timeString(), true);
    displayText(colorGray());
    g.sysop.chatActive = false;
}
