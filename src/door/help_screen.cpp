// The viewer's help: the six commands, in an ANSI and a plain variant.
#include <string>

#include "door/ansi_chunks.h"
#include "door/door.h"
#include "velmar/caller.h"
#include "velmar/output.h"
#include "velmar/prompts.h"

namespace {

using velmar::displayLine;
using velmar::newLine;

constexpr std::size_t HELP_CHUNK = 40;
constexpr int BOX_LEFT = 42, BOX_RIGHT = 77, TITLE_COLUMN = 49;
constexpr int KEY_COLUMN = 4, EQUALS_COLUMN = 16, TEXT_COLUMN = 19;
constexpr const char* BOX_COLOR = "\x1b[0;37;41m";
constexpr const char* BRIGHT_WHITE = "\x1b[1;37m";
constexpr const char* BRIGHT_YELLOW = "\x1b[1;33m";
constexpr const char* BRIGHT_GREEN = "\x1b[1;32m";
constexpr const char* GRAY = "\x1b[0;37m";

struct HelpRow {
    int row;
    const char* key;   // between the brackets
    const char* rest;  // after the closing bracket
    const char* text;
};
constexpr HelpRow HELP_ROWS[] = {
    {6, "Enter", "", "Continue to the next screen."},
    {8, "#", "", "Number of the screen you wish to view next."},
    {10, "M", "ain", "Return to the Main Menu."},
    {12, "H", "elp", "This help screen."},
    {14, "P", "revious", "View the previous screen."},
    {16, "Q", "uit", "Return to PCBoard."},
};

void ansiHelp() {
    const std::size_t inner = BOX_RIGHT - BOX_LEFT - 1;
    AnsiChunker out(HELP_CHUNK);
    out.sequence("\x1b[2J");
    out.moveTo(1, BOX_LEFT);
    out.sequence(BOX_COLOR);
    out.text("\xda" + std::string(inner, '\xc4') + "\xbf");
    out.endRow();
    out.moveTo(2, BOX_LEFT);
    out.text("\xb3" + std::string(inner, ' ') + "\xb3");
    out.moveTo(2, TITLE_COLUMN);
    out.sequence("\x1b[1;37;41m");
    out.text("Q U");
    out.sequence("\x1b[1;33;41m");
    out.text(" O R L A   ");
    out.sequence("\x1b[1;37;41m");
    out.text("H E L P");
    out.endRow();
    out.moveTo(3, BOX_LEFT);
    out.sequence(BOX_COLOR);
    out.text("\xc0" + std::string(inner, '\xc4') + "\xd9");
    out.sequence("\x1b[0m");
    out.endRow();
    for (const HelpRow& r : HELP_ROWS) {
        out.moveTo(r.row, KEY_COLUMN);
        out.sequence(BRIGHT_GREEN);
        out.text("[");
        out.sequence(BRIGHT_WHITE);
        out.text(r.key);
        out.sequence(BRIGHT_GREEN);
        out.text("]");
        out.sequence(BRIGHT_WHITE);
        out.text(r.rest);
        out.moveTo(r.row, EQUALS_COLUMN);
        out.sequence(GRAY);
        out.text("=");
        out.moveTo(r.row, TEXT_COLUMN);
        out.sequence(BRIGHT_YELLOW);
        out.text(r.text);
        out.endRow();
    }
    out.sequence("\x1b[0m");
    out.finish();
    newLine();
    newLine();
    newLine();
}

void plainHelp() {
    const std::string indent(41, ' ');
    displayLine(indent + "\xda" + std::string(34, '\xc4') + "\xbf");
    displayLine(indent + "\xb3      Q U O R L A   H E L P       \xb3");
    displayLine(indent + "\xc0" + std::string(34, '\xc4') + "\xd9");
    displayLine(" ");
    displayLine(" ");
    bool first = true;
    for (const HelpRow& r : HELP_ROWS) {
        if (!first) displayLine(" ");
        first = false;
        std::string key = std::string("[") + r.key + "]" + r.rest;
        displayLine("   " + key + std::string(12 - key.size(), ' ') + "=  " + r.text);
    }
    for (int i = 0; i < 4; ++i) displayLine(" ");
}

}  // namespace

void showHelpScreen() {
    if (velmar::caller().graphics)
        ansiHelp();
    else
        plainHelp();
    velmar::pressEnter();
}
