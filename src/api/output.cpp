// The public output functions: the output path's own, with the colour texts handed
// out as std::string.
#include "velmar/output.h"

#include "io/output.h"
#include "state/session_state.h"

namespace velmar {

void displayText(std::string_view text) { ::displayText(text); }
void newLine() { ::newLine(); }
void displayLine(std::string_view text) { ::displayLine(text); }
void displaySpace() { ::displaySpace(); }

std::string colorRed() { return ::colorRed().str(); }
std::string colorGreen() { return ::colorGreen().str(); }
std::string colorYellow() { return ::colorYellow().str(); }
std::string colorMagenta() { return ::colorMagenta().str(); }
std::string colorCyan() { return ::colorCyan().str(); }
std::string colorWhite() { return ::colorWhite().str(); }
std::string colorGray() { return ::colorGray().str(); }
std::string colorNormal() { return ::colorNormal().str(); }
std::string colorSequence(std::string_view code) { return ::colorSequence(code).str(); }
void displayGreen(std::string_view text) { ::displayGreen(text); }
void displayYellow(std::string_view text) { ::displayYellow(text); }
void displayDefaultColor() { ::displayDefaultColor(); }
void loadColorFile(std::string_view name) { ::loadColorFile(name); }

int lineCount() { return g.io.lineCounter; }
void abortOutput() { ::abortOutput(); }

}  // namespace velmar
