// The tutorial viewer: a subject is a numbered series of screen files in the
// current directory, ending at the first number without a file.
#include "door/door.h"
#include "files/dos_file.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "state/session_state.h"
#include "sysop/display_file.h"
#include "util/text.h"

namespace {

PString<15> screenFileName(std::int16_t screenNumber) {
    PString<15> name(g.door.tutorials[g.door.currentTutorial].subjectCode);
    name += intToStr(screenNumber);
    if (g.host.graphicsMode) name += 'g';
    return name;
}

bool screenFileOpens(const PString<15>& name) {
    std::int16_t h = dosOpen(name, platform::DOS_ACCESS_READ);
    if (h < 0) return false;
    dosClose(h);
    return true;
}

void commandKey(char key, const char* rest) {
    WorkString s = colorGreen() + "[" + colorWhite() + PString<1>::ofChar(key) + colorGreen() + "]";
    s += colorWhite();
    s += rest;
    displayText(s);
}

void commandLine() {
    displayText(colorGreen() + "[" + colorWhite() + "Enter" + colorGreen() + "], " + colorWhite());
    displayText(colorGreen() + "[" + colorWhite() + "#" + colorGreen() + "], " + colorWhite());
    commandKey('M', "ain, ");
    commandKey('H', "elp, ");
    commandKey('P', "revious, ");
    commandKey('Q', "uit ");
}

}  // namespace

void viewTutorial() {
    if (g.session.hangupRequested) return;
    std::int16_t screenNumber = 1;
    for (;;) {
        PString<15> name = screenFileName(screenNumber);
        if (!screenFileOpens(name)) break;
        displayFile(name);
        newLine();
        commandLine();
        getInputLine();
        takeCommandWord();
        char first = g.io.commandWord.first();
        if (first == 'Q' || first == 'M') return;
        if (first == 'P') {
            if (--screenNumber == 0) return;
        } else if (first == 'H') {
            showHelpScreen();
        } else if (first >= '1' && first <= '9') {
            screenNumber = digitsToInt(g.io.commandWord);
        } else {
            ++screenNumber;
        }
    }
    if (screenNumber == 1) {
        displayLine("No tutorial files found for that subject...please notify SYSOP");
        pressEnter();
    }
}
