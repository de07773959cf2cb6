// The door's main flow: start the toolkit, show the title, then alternate menu and
// viewer until the caller quits or the call ends.
#include "door/door.h"
#include "io/output.h"
#include "session/shutdown.h"
#include "session/startup.h"
#include "state/session_state.h"
#include "util/text.h"

void runDoor() {
    initUnits();
    startUp();
    loadColorFile("VELCOLOR");
    showTitleScreen();
    loadTutorialConfig();
    if (g.door.tutorialCount < 1) {
        displayText("No tutorials indicated in config file, please notify SYSOP...");
    } else {
        for (;;) {
            showMainMenu();
            if (g.io.commandWord.first() == 'Q') break;
            g.door.currentTutorial = digitsToInt(g.io.commandWord);
            viewTutorial();
            if (g.session.hangupRequested) break;
            if (g.io.commandWord.first() == 'Q') break;
        }
    }
    closeDoor(true);
}
