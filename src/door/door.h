// Quorla as the toolkit runs it, and the parts of its body.
#pragma once

#include "velmar/door.h"

// Its name, version, help texts and body, for VELMAR_MAIN and the test rig.
extern const velmar::Door QUORLA;

void runQuorla();
void showTitleScreen();
void showMainMenu();
void loadTutorialConfig();
void viewTutorial();
void showHelpScreen();
