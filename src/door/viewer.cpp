// The tutorial viewer: a subject is a numbered series of screen files in the
// current directory, ending at the first number without a file.
#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/tutorials.h"
#include "velmar/caller.h"
#include "velmar/door.h"
#include "velmar/files.h"
#include "velmar/input.h"
#include "velmar/output.h"
#include "velmar/prompts.h"

namespace {

using velmar::colorGreen;
using velmar::colorWhite;
using velmar::displayText;

// The screen numbers count as 16-bit words, as the caller's typed numbers come.
std::string screenFileName(std::int16_t screenNumber) {
    std::string name = doorState.tutorials[doorState.currentTutorial].subjectCode;
    name += std::to_string(screenNumber);
    if (velmar::caller().graphics) name += 'g';
    return name;
}

void commandKey(char key, const char* rest) {
    std::string s = colorGreen() + "[" + colorWhite() + key + colorGreen() + "]";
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

std::string viewTutorial() {
    if (velmar::hangupRequested()) return {};
    std::int16_t screenNumber = 1;
    std::string word;
    for (;;) {
        const std::string name = screenFileName(screenNumber);
        if (!velmar::canReadFile(name)) break;
        velmar::displayFile(name);
        velmar::newLine();
        commandLine();
        velmar::getInputLine();
        word = velmar::takeCommandWord();
        const char first = word.empty() ? '\0' : word.front();
        if (first == 'Q' || first == 'M') return word;
        if (first == 'P') {
            if (--screenNumber == 0) return word;
        } else if (first == 'H') {
            showHelpScreen();
        } else if (first >= '1' && first <= '9') {
            screenNumber = static_cast<std::int16_t>(velmar::numberOf(word));
        } else {
            ++screenNumber;
        }
    }
    if (screenNumber == 1) {
        velmar::displayLine("No tutorial files found for that subject...please notify SYSOP");
        velmar::pressEnter();
    }
    return word;
}
