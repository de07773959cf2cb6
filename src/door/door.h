// Quorla as the toolkit runs it, and the parts of its body.
#pragma once

#include <string>

#include "velmar/door.h"

// Its name, version, help texts and body, for VELMAR_MAIN and the test rig.
extern const velmar::Door QUORLA;

void runQuorla();
void showTitleScreen();
void loadTutorialConfig();
void showHelpScreen();
// Each returns the last command word the caller typed there: Q when he quits,
// the menu's else the number of a subject, or nothing when the call is ending.
std::string showMainMenu();
std::string viewTutorial();
