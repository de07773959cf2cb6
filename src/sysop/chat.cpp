// The sysop's chat: both sides type on one screen, the sysop in green, the caller
// in white, until the sysop presses ESC or the call ends.
#include "sysop/chat.h"

#include "hostfiles/call_time.h"
#include "hostfiles/caller_log.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "state/keys.h"
#include "state/session_state.h"
#include "sysop/display_file.h"
#include "util/datetime.h"

namespace {
constexpr char CHAT_MODE = '7';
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
    for (;;) {
        setTimeMode(CHAT_MODE);
        std::uint8_t previous = key;
        key = getKey();
        displayText(g.io.lastKeyRemote ? colorWhite() : colorGreen());
        switch (key) {
            case KEY_LINE_FEED:
            case KEY_CTRL_Z:
            case KEY_ESC:
            case NOTHING_KEY: break;
            case KEY_SPACE:
                if (whereX() > 78)
                    newLine();
                else
                    displayText(" ");
                break;
            case KEY_BACKSPACE:
            case KEY_DELETE:
                if (whereX() > 1) displayText("\b \b");
                break;
            case KEY_ENTER: newLine(); break;
            default:
                if ((previous == KEY_SPACE && whereX() > 68) || whereX() > 78) newLine();
                displayText(PString<1>::ofChar(static_cast<char>(key)));
                break;
        }
        if ((key == KEY_ESC && !g.io.lastKeyRemote) || key == CARRIER_LOST_KEY) break;
    }
    newLine();
    logMessage("Sysop CHAT ended at " + timeString(), true);
    displayText(colorGray());
    g.sysop.chatActive = false;
}
