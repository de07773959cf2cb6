#include "io/local_output.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "local/console.h"
#include "platform/dos/ansi_driver.h"
#include "platform/dos/dos.h"
#include "platform/machine/control_codes.h"
#include "platform/machine/screen.h"
#include "state/hooks.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"

namespace {

constexpr std::uint8_t LAST_TEXT_ROW = 23;  // the row above the two status rows

// Pre-scroll widths (cursor column plus text length).
constexpr std::size_t WIDTH_ONE_LINE = 79;
constexpr std::size_t WIDTH_TWO_LINES = 159;

// Held text beyond this, the lines that have surely left the window are folded
// away: a long display holds a window's worth and a little, not the whole file.
// Both are taken once, at the first hold, so that a session's peak memory does not
// see them grow by doubling.
constexpr std::size_t HELD_BYTES_LIMIT = 8 * 1024;
constexpr std::size_t HELD_STEPS_LIMIT = 512;
constexpr std::size_t TEXT_LIMIT = 255;  // what displayText passes on

using Rendition = platform::AnsiDriver::RenditionChange;

int preScrollLines(std::size_t width) {
    if (width >= WIDTH_TWO_LINES) return 2;
    if (width >= WIDTH_ONE_LINE) return 1;
    return g.io.hostEcho ? 1 : 0;
}

// Line feeds on the local window ahead of a text that would wrap, so its wrap
// scrolls only the window and never reaches the status rows.
void preScrollNow(std::size_t textLength) {
    const int lines = preScrollLines(whereX() + textLength);
    if (lines == 0) return;
    for (int i = 0; i < lines; ++i) consoleWrite("\n");
    const int row = whereY() - lines;
    gotoXY(whereX(), static_cast<std::uint8_t>(row < 1 ? 1 : row));
}

// The ANSI driver behind dosOutput does not know the status rows are kept: a clear,
// a whole-screen scroll or text placed there in the caller's screen changes them.
// They are drawn again at once, with the page that was showing, so the sysop never
// sees them blank or mixed.
void showThroughAnsiDriver(std::string_view text) {
    const platform::AnsiDriver& driver = platform::standardOutputDriver();
    const std::uint32_t changes = driver.bottomRowChanges();
    dosOutputWrite(text);
    if (g.sysop.statusLineShown && driver.bottomRowChanges() != changes) callStatusRedraw(g.sysop.statusPage);
}

void showLineEnd() {
    if (whereY() > LAST_TEXT_ROW && g.sysop.statusLineShown) gotoXY(1, LAST_TEXT_ROW);
    consoleWriteLine();
}

bool shownLocally() { return flagOn(g.host.pcbSys, pcbsys::displayFlag) && !g.io.hostEcho; }

void showNow(std::string_view text) {
    if (!shownLocally()) return;
    if (text == "\r\n") {
        showLineEnd();
    } else if (static_cast<std::uint8_t>(text.front()) == platform::ascii::BEL) {
        if (flagOn(g.host.pcbSys, pcbsys::callerAlarmFlag)) showThroughAnsiDriver(text);
    } else {
        showThroughAnsiDriver(text);
    }
}

// ---- held lines ----

enum class StepKind : std::uint8_t { PreScroll, Text, LineEnd };

struct Step {
    std::uint32_t at = 0, length = 0;  // a text's bytes in Held::bytes; a pre-scroll's line feeds
    std::uint32_t scrolls = 0;         // window scrolls before it
    StepKind kind = StepKind::Text;
    std::uint8_t row = 0, col = 0;     // the cursor before it (0-based)
    bool inSequence = false;           // a text before it left a sequence open
};

// What the held steps have done so far, worked out without the screen: the cursor,
// the window's scrolls, and the window they ran in.
struct Held {
    std::vector<Step> steps;
    std::string bytes;
    int row = 0, col = 0;
    std::uint32_t scrolls = 0;
    std::string open;  // the sequence the last text left open
    int bottom = 0;    // the window's last row, 1-based
    // Steps folded away (gone from the window): their colour changes; the first
    // held step's cursor is where they left it.
    bool folded = false;
    Rendition foldedRendition;
};

bool holding = true;
bool replaying = false;
Held held;

void forget() {
    held.steps.clear();
    held.bytes.clear();
    held.scrolls = 0;
    held.open.clear();
    held.folded = false;
    held.foldedRendition = {};
}

// Drawn as it would have been, step by step; the folded steps only leave their
// colour and the cursor. Whoever looks may be in the middle of a write to the
// window or to standard output: the steps go to the window and the ANSI driver
// without those files' buffers.
void drawHeld() {
    platform::heldTextDrawer = nullptr;
    replaying = true;
    platform::AnsiDriver& driver = platform::standardOutputDriver();
    if (held.folded && !held.steps.empty()) {
        driver.passOver(held.foldedRendition);
        platform::screen().setCursor(held.steps.front().row, held.steps.front().col);
    }
    for (const Step& s : held.steps) {
        switch (s.kind) {
            case StepKind::PreScroll: {
                // As many as when it was held, whatever the echo is now.
                const int lines = static_cast<int>(s.length);
                for (int i = 0; i < lines; ++i) windowLineFeed(false);
                const int row = whereY() - lines;
                gotoXY(whereX(), static_cast<std::uint8_t>(row < 1 ? 1 : row));
                break;
            }
            case StepKind::Text: driver.write(std::string_view(held.bytes).substr(s.at, s.length)); break;
            case StepKind::LineEnd: windowLineFeed(true); break;
        }
    }
    replaying = false;
    forget();
}

void drawHeldNow() {
    if (platform::heldTextDrawer) platform::drawHeldText();
    else if (!held.steps.empty()) forget();  // dropped with the screen
}

// A row every held step keeps to: inside the window and above the status rows.
bool rowKept(int row) { return row <= std::min(held.bottom, static_cast<int>(LAST_TEXT_ROW)) - 1; }

// One line feed of the window device.
void windowLineFeed(int& row, std::uint32_t& scrolls) {
    if (row + 1 >= held.bottom) ++scrolls;
    else ++row;
}

// The steps before the last `bottom` scrolls of the window: what they drew has left
// it, so only their colour changes are kept.
void fold() {
    const auto needed = static_cast<std::uint32_t>(held.bottom);
    std::size_t cut = 0;
    while (cut + 1 < held.steps.size() && held.scrolls - held.steps[cut + 1].scrolls >= needed) ++cut;
    // Not inside a sequence: the driver is only given back its colour.
    while (cut > 0 && held.steps[cut].inSequence) --cut;
    if (cut == 0) {
        drawHeldNow();  // no whole window of scrolls: held text stays bounded
        return;
    }
    held.folded = true;
    held.steps.erase(held.steps.begin(), held.steps.begin() + static_cast<std::ptrdiff_t>(cut));
    std::uint32_t first = static_cast<std::uint32_t>(held.bytes.size());
    for (const Step& s : held.steps)
        if (s.kind == StepKind::Text) {
            first = s.at;
            break;
        }
    // The folded texts' bytes end between sequences, where the cut is.
    held.foldedRendition =
        held.foldedRendition.then(platform::AnsiDriver::renditionOf(std::string_view(held.bytes).substr(0, first)));
    held.bytes.erase(0, first);
    for (Step& s : held.steps)
        if (s.kind == StepKind::Text) s.at -= first;
}

// Takes the step if the window would only move lines up; false leaves it to be
// drawn now.
bool hold(StepKind kind, std::string_view text, std::size_t length) {
    if (!holding || replaying || g.io.hostEcho) return false;
    if (!held.steps.empty() && platform::heldTextDrawer == nullptr) forget();  // dropped with the screen
    if (!held.steps.empty() && g.io.windowBottom != held.bottom) return false;
    if (held.steps.empty() && !held.folded) {
        if (g.io.windowBottom < 1 || !platform::dosHandleIsConsole(platform::DOS_STDOUT) ||
            !platform::standardOutputDriver().betweenSequences())
            return false;
        const platform::ScreenModel& s = platform::screen();
        held.row = s.cursorRow();
        held.col = s.cursorCol();
        held.bottom = g.io.windowBottom;
        if (held.steps.capacity() == 0) {
            held.steps.reserve(HELD_STEPS_LIMIT);
            held.bytes.reserve(HELD_BYTES_LIMIT + TEXT_LIMIT);
        }
    }
    Step step;
    step.kind = kind;
    step.row = static_cast<std::uint8_t>(held.row);
    step.col = static_cast<std::uint8_t>(held.col);
    step.scrolls = held.scrolls;
    step.inSequence = !held.open.empty();
    int row = held.row, col = held.col;
    std::uint32_t scrolls = held.scrolls;
    std::string joined;  // a sequence left open, read on with this text as the driver reads it
    std::string_view open;
    if (!rowKept(row)) return false;
    switch (kind) {
        case StepKind::PreScroll: {
            const int lines = preScrollLines(static_cast<std::size_t>(col + 1) + length);
            if (lines == 0) return true;  // nothing moves
            for (int i = 0; i < lines; ++i) windowLineFeed(row, scrolls);
            row = std::max(1, row + 1 - lines) - 1;
            step.length = static_cast<std::uint32_t>(lines);
            break;
        }
        case StepKind::Text: {
            std::string_view whole = text;
            if (!held.open.empty()) {
                joined = held.open;
                joined += text;
                whole = joined;
            }
            platform::AnsiDriver::PlainText plain;
            if (!platform::AnsiDriver::plain(whole, plain)) return false;
            // At the last column the driver goes on at the start of the row below.
            const int end = col + plain.width;
            row += end / platform::SCREEN_COLUMNS;
            col = end % platform::SCREEN_COLUMNS;
            if (!rowKept(row)) return false;
            step.at = static_cast<std::uint32_t>(held.bytes.size());
            step.length = static_cast<std::uint32_t>(text.size());
            open = whole.substr(whole.size() - static_cast<std::size_t>(plain.open));
            break;
        }
        case StepKind::LineEnd:
            col = 0;
            windowLineFeed(row, scrolls);
            break;
    }
    if (kind == StepKind::Text) {
        held.bytes.append(text);
        if (!open.empty() || !held.open.empty()) held.open = open;
    }
    held.steps.push_back(step);
    held.row = row;
    held.col = col;
    held.scrolls = scrolls;
    platform::heldTextDrawer = drawHeld;
    if (held.bytes.size() > HELD_BYTES_LIMIT || held.steps.size() >= HELD_STEPS_LIMIT) fold();
    return true;
}

}  // namespace

void localPreScroll(std::size_t textLength) {
    if (hold(StepKind::PreScroll, {}, textLength)) return;
    drawHeldNow();
    preScrollNow(textLength);
}

void localShow(std::string_view text) {
    if (!shownLocally()) return;
    if (hold(text == "\r\n" ? StepKind::LineEnd : StepKind::Text, text, text.size())) return;
    drawHeldNow();
    showNow(text);
}

void holdLocalLines(bool on) {
    drawHeldNow();
    holding = on;
}
