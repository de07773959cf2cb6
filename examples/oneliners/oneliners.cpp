// One-liners: a wall of short lines that callers leave for the ones after them. The
// caller sees the last ten, may add one, and goes back to the board.
//
// The wall is a text file, one one-liner a line, in fixed columns so that a name or
// a text with blanks (or anything else the caller typed) reads back as it was:
//   columns  1-8   the date, mm-dd-yy
//   columns 10-34  the caller's name, padded with blanks
//   columns 36-95  the text, as typed (at most 60 characters)
// with a blank in columns 9 and 35. Nodes share the file; the toolkit's appendLine
// adds a line under a lock, so callers writing at the same moment lose nothing.
#include <velmar/velmar.h>

#include <deque>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view DEFAULT_WALL = "ONELINER.TXT";
constexpr std::size_t DATE_WIDTH = 8;
constexpr std::size_t NAME_WIDTH = 25;
constexpr std::size_t NAME_COLUMN = DATE_WIDTH + 1;
constexpr std::size_t TEXT_COLUMN = NAME_COLUMN + NAME_WIDTH + 1;
constexpr int TEXT_WIDTH = 60;
constexpr std::size_t SHOWN = 10;
constexpr int DISPLAY_STOPPED = 1000;  // lineCount() at or above it: the caller stopped the list
constexpr std::string_view TEXT_INDENT = "           ";

struct OneLiner {
    std::string date;
    std::string name;
    std::string text;
};

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A control byte (an ESC the board lets into input, a Ctrl-Z) would reach the next
// callers as a command, or end the file for the reader; a blank stands in for it.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = ' ';
    return out;
}

// The part of `line` from `column` on, at most `width` long; empty past its end.
std::string_view field(std::string_view line, std::size_t column, std::size_t width) {
    return column < line.size() ? line.substr(column, width) : std::string_view();
}

// CONFIG_FILE's first line is the toolkit's; the second names the wall.
std::string wallName() {
    const std::string config = velmar::configFile();
    if (config == "NONE") return std::string(DEFAULT_WALL);  // the toolkit's "no configuration file"
    velmar::TextFile file(config);
    file.readLine();
    const std::string name = trimmed(file.readLine());
    return name.empty() ? std::string(DEFAULT_WALL) : name;
}

std::deque<OneLiner> lastOneLiners(const std::string& wall) {
    std::deque<OneLiner> shown;
    if (!velmar::canReadFile(wall)) return shown;  // nobody has written on it yet
    velmar::TextFile file(wall);
    while (!file.atEnd() && !velmar::hangupRequested()) {
        const std::string line = file.readLine();
        if (trimmed(line).empty()) continue;
        shown.push_back({printable(trimmed(field(line, 0, DATE_WIDTH))),
                         printable(trimmed(field(line, NAME_COLUMN, NAME_WIDTH))),
                         printable(field(line, TEXT_COLUMN, std::string_view::npos))});
        if (shown.size() > SHOWN) shown.pop_front();
    }
    return shown;
}

// Each colour is asked for in its own statement, in the order shown: the toolkit
// leaves out a colour that is in force already, so the order it is asked in counts.
void showColored(const std::string& colour, std::string_view text) {
    velmar::displayText(colour);
    velmar::displayText(text);
}

void showWall(const std::deque<OneLiner>& wall) {
    velmar::newLine();
    showColored(velmar::colorWhite(), "The One-Liner Wall");
    velmar::newLine();
    velmar::newLine();
    if (wall.empty()) {
        showColored(velmar::colorGreen(), "Be the first to write on the wall!");
        velmar::newLine();
        return;
    }
    for (const OneLiner& entry : wall) {
        showColored(velmar::colorCyan(), entry.date + "  ");
        showColored(velmar::colorYellow(), entry.name);
        velmar::newLine();
        showColored(velmar::colorGreen(), std::string(TEXT_INDENT) + entry.text);
        velmar::newLine();
        if (velmar::hangupRequested() || velmar::lineCount() >= DISPLAY_STOPPED || velmar::morePrompt()) break;
    }
}

std::string wallLine(std::string_view name, std::string_view text) {
    std::string line = velmar::today().substr(0, DATE_WIDTH);
    line.resize(NAME_COLUMN, ' ');
    line += printable(name.substr(0, NAME_WIDTH));
    line.resize(TEXT_COLUMN, ' ');
    return line + printable(text);
}

void addOneLiner(const std::string& wall) {
    velmar::newLine();
    showColored(velmar::colorNormal(), "Leave a line for the callers after you, up to 60 characters (Enter for none).");
    velmar::newLine();
    const std::string text = velmar::promptInput("Your one-liner: ", TEXT_WIDTH);
    if (velmar::hangupRequested() || trimmed(text).empty()) return;
    if (!velmar::appendLine(wall, wallLine(velmar::caller().name, text))) {
        showColored(velmar::colorRed(), "The wall could not be written: your one-liner was not saved.");
        velmar::newLine();
        return;
    }
    velmar::logMessage("One-liner added");
    showColored(velmar::colorGreen(), "Your one-liner is on the wall.");
    velmar::newLine();
}

void oneLiners() {
    velmar::setProgramName("One-liners");
    const std::string wall = wallName();
    showWall(lastOneLiners(wall));
    if (!velmar::hangupRequested()) addOneLiner(wall);
}

constexpr velmar::Door DOOR{
    .name = "oneliners",
    .version = "1.0.0",
    .about = "One-liners, a wall of short lines that callers leave for the ones after them.\n"
             "It shows the caller the last ten, asks him for one (60 characters at most;\n"
             "Enter adds nothing), adds it to the wall and hands him back. Nodes that run\n"
             "the door from the same folder share the wall.\n"
             "\n"
             "  CONFIG_FILE  the door's configuration file (ONELINER.CNF): the toolkit's\n"
             "               first line, then the wall's file as a DOS name (ONELINER.TXT,\n"
             "               in the door's folder, when the line is missing or empty)\n"
             "  SYSTEM_DIR   the node folder, with PCBOARD.SYS and PCBOARD.DAT\n"
             "  LOCAL        a session for the sysop at the keyboard, without PCBOARD.SYS\n",
    .more = "More in the README.md beside oneliners.cpp.\n",
    .body = oneLiners,
};

}  // namespace

VELMAR_MAIN(DOOR)
