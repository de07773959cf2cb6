// The door's main flow: the title, then menu and viewer by turns until the caller
// quits or the call ends.
#include "door/door.h"
#include "door/tutorials.h"
#include "velmar/door.h"
#include "velmar/input.h"
#include "velmar/output.h"

void runQuorla() {
    velmar::loadColorFile("VELCOLOR");
    showTitleScreen();
    loadTutorialConfig();
    if (doorState.tutorialCount < 1) {
        velmar::displayText("No tutorials indicated in config file, please notify SYSOP...");
        return;
    }
    for (;;) {
        std::string word = showMainMenu();
        if (word.starts_with('Q')) return;
        doorState.currentTutorial = static_cast<std::int16_t>(velmar::numberOf(word));
        word = viewTutorial();
        if (velmar::hangupRequested()) return;
        if (word.starts_with('Q')) return;
    }
}
