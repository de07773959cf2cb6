// The output path: every text to the caller, the capture file and the local
// screen, with the one-key keyboard poll, paging line counts and colours.
#pragma once

#include <string_view>

#include "util/pstring.h"

void displayText(std::string_view text);
void newLine();
void displayLine(std::string_view text);
void displaySpace();
PString<255> colorSequence(std::string_view code);
PString<255> colorRed();
PString<255> colorGreen();
PString<255> colorYellow();
PString<255> colorMagenta();
PString<255> colorCyan();
PString<255> colorWhite();
PString<255> colorGray();
PString<255> colorNormal();
void displayGreen(std::string_view text);
void displayYellow(std::string_view text);
void displayDefaultColor();
void abortOutput();
void loadColorFile(std::string_view name);
void setDefaultColorTable();
