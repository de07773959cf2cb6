#pragma once

[[noreturn]] void runDoor();
void showTitleScreen();
void showMainMenu();
void loadTutorialConfig();
void viewTutorial();
void showHelpScreen();
