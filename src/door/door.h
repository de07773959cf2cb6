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
// Each returns the command word the caller left it with: Q to quit, else for the
// menu the number of a subject, for the viewer M, a number or nothing.
std::string showMainMenu();
std::string viewTutorial();
