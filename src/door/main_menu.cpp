// The main menu: a framed header, the numbered subjects and the choice prompt.
#include <string>

#include "door/ansi_chunks.h"
#include "door/door.h"
#include "door/site_text.h"
#include "door/tutorials.h"
#include "velmar/caller.h"
#include "velmar/door.h"
#include "velmar/input.h"
#include "velmar/output.h"
#include "velmar/prompts.h"

namespace {

using velmar::colorCyan;
using velmar::colorGreen;
using velmar::colorRed;
using velmar::colorWhite;
using velmar::displayLine;
using velmar::displayText;
using velmar::newLine;

constexpr std::size_t HEADER_CHUNK = 40;
constexpr const char* BRIGHT_CYAN = "\x1b[1;36m";
constexpr const char* BRIGHT_RED = "\x1b[1;31m";
constexpr const char* BRIGHT_MAGENTA = "\x1b[1;35m";
constexpr const char* GRAY = "\x1b[0;37m";
constexpr int PROMPT_ROW = 23;  // the plain menu puts its prompt at the foot of 24 lines

std::string dashes(std::size_t n) { return std::string(n, '\xc4'); }

void ansiHeader() {
    AnsiChunker out(HEADER_CHUNK);
    out.sequence("\x1b[2J");
    out.moveTo(1, 2);
    out.sequence(BRIGHT_CYAN);
    out.text("\xda\xc4\xc4 ");
    out.sequence(BRIGHT_RED);
    out.text("Q U");
    out.sequence(BRIGHT_MAGENTA);
    out.text(" O R L A");
    out.sequence(BRIGHT_RED);
    out.text("   M A I N   M E N U ");
    out.sequence(BRIGHT_CYAN);
    out.text(dashes(41) + "\xbf");
    out.endRow();
    out.moveTo(2, 2);
    out.text("\xb3");
    out.moveTo(2, 6);
    out.sequence(GRAY);
    out.text(dashes(31));
    out.moveTo(2, 51);
    out.text(site::MENU_SITE_LINE);
    out.sequence(BRIGHT_CYAN);
    out.text("\xb3");
    out.endRow();
    out.moveTo(3, 2);
    out.text("\xc0" + dashes(76) + "\xd9");
    out.sequence("\x1b[0m");
    out.finishAsLine();
    newLine();
}

void plainHeader() {
    displayLine(" \xda\xc4\xc4 Q U O R L A   M A I N   M E N U " + dashes(41) + "\xbf");
    displayLine(" \xb3   " + dashes(31) + std::string(14, ' ') + site::MENU_SITE_LINE + "\xb3");
    displayLine(" \xc0" + dashes(76) + "\xd9");
    newLine();
}

void subjectList() {
    for (int i = 1; i <= doorState.tutorialCount; ++i) {
        std::string line(" ");
        line += colorCyan();
        line += std::to_string(i);
        line += colorRed();
        line += ")  ";
        line += colorWhite();
        line += doorState.tutorials[i].subjectTitle;
        displayLine(line);
    }
    newLine();
}

void choicePrompt() {
    displayText(colorGreen() + " Enter [" + colorWhite() + "#" + colorGreen() + "] of tutorial to view, ");
    displayText("[" + colorWhite() + "H" + colorGreen() + "]" + colorWhite() + "elp " + colorGreen() + "or ");
    displayText(colorGreen() + "\"" + colorWhite() + "Q" + colorGreen() + "\" to return to PCBoard: ");
}

}  // namespace

std::string showMainMenu() {
    for (;;) {
        const bool graphics = velmar::caller().graphics;
        if (graphics)
            ansiHeader();
        else
            plainHeader();
        subjectList();
        // A non-stop (negative) count is no row: padding to it would send thousands of lines.
        if (const int shown = velmar::lineCount(); !graphics && shown >= 0 && shown <= PROMPT_ROW - 1) {
            for (int n = PROMPT_ROW - shown; n > 0; --n) displayLine("");
        }
        choicePrompt();
        const std::string line = velmar::getInputLine();
        newLine();
        if (velmar::hangupRequested()) return {};
        if (line.empty()) continue;
        std::string word = velmar::takeCommandWord();
        const char first = word.empty() ? '\0' : word.front();
        if (first == 'Q') return word;
        if (first == 'H') {
            showHelpScreen();
            continue;
        }
        const int n = velmar::numberOf(word);
        if (n >= 1 && n <= doorState.tutorialCount) return word;
        displayText("Invalid menu item selected");
        velmar::pressEnter();
    }
}
