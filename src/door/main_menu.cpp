// The main menu: a framed header, the numbered subjects and the choice prompt.
#include <string>

#include "door/ansi_chunks.h"
#include "door/door.h"
#include "door/site_text.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "state/session_state.h"
#include "util/text.h"

namespace {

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
    for (int i = 1; i <= g.door.tutorialCount; ++i) {
        WorkString line(" ");
        line += colorCyan();
        line += intToStr(static_cast<std::int16_t>(i));
        line += colorRed();
        line += ")  ";
        line += colorWhite();
        line += g.door.tutorials[i].subjectTitle;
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

void showMainMenu() {
    for (;;) {
        if (g.host.graphicsMode)
            ansiHeader();
        else
            plainHeader();
        subjectList();
        // A non-stop (negative) count is no row: padding to it would send thousands of lines.
        if (!g.host.graphicsMode && g.io.lineCounter >= 0 && g.io.lineCounter <= PROMPT_ROW - 1) {
            for (int n = PROMPT_ROW - g.io.lineCounter; n > 0; --n) displayLine("");
        }
        choicePrompt();
        getInputLine();
        newLine();
        if (g.session.hangupRequested) return;
        if (g.io.inputLine.empty()) continue;
        takeCommandWord();
        char first = g.io.commandWord.first();
        if (first == 'Q') return;
        if (first == 'H') {
            showHelpScreen();
            continue;
        }
        std::int16_t n = digitsToInt(g.io.commandWord);
        if (n >= 1 && n <= g.door.tutorialCount) return;
        displayText("Invalid menu item selected");
        pressEnter();
    }
}
