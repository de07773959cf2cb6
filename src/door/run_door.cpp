// The door's main flow: the title, then menu and viewer by turns until the caller
// quits or the call ends.
#include "door/door.h"
#include "io/output.h"
#include "state/session_state.h"
#include "util/text.h"

void runQuorla() {
    loadColorFile("VELCOLOR");
    showTitleScreen();
    loadTutorialConfig();
    if (g.door.tutorialCount < 1) {
        displayText("No tutorials indicated in config file, please notify SYSOP...");
        return;
    }
    for (;;) {
        showMainMenu();
        if (g.io.commandWord.first() == 'Q') return;
        g.door.currentTutorial = digitsToInt(g.io.commandWord);
        viewTutorial();
        if (g.session.hangupRequested) return;
        if (g.io.commandWord.first() == 'Q') return;
    }
}
