#include "io/output.h"

#include <array>

#include "files/dos_file.h"
#include "files/text_file.h"
#include "io/local_output.h"
#include "io/serial_driver.h"
#include "local/console.h"
#include "platform/dos/ansi_driver.h"
#include "platform/dos/text_rec.h"
#include "platform/machine/cpu.h"
#include "state/hooks.h"
#include "state/keys.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/environment.h"

namespace {

constexpr char PADDING_ON = 'Y';

enum ColorEntry : std::size_t {
    COLOR_RED = 0,
    COLOR_GREEN,
    COLOR_YELLOW,
    COLOR_BLUE,  // loaded and kept, never sent
    COLOR_MAGENTA,
    COLOR_CYAN,
    COLOR_WHITE,
    COLOR_GRAY,
};

// One key from the local keyboard, if one waits.
void pollLocalKey() {
    if (!keyPressed()) return;
    const std::uint8_t key = readKey();
    if (key == KEY_EXTENDED) {
        handOverExtendedKey();
    } else if (key == KEY_CTRL_K) {
        // The receive interrupt takes from the same queue: keep it out meanwhile.
        platform::disableInterrupts();
        abortOutput();
        platform::enableInterrupts();
    } else if (key != CARRIER_LOST_KEY) {
        g.io.typeAhead.push(static_cast<char>(key));  // a full type-ahead drops it
    }
}

PString<255> colorOf(ColorEntry entry) { return colorSequence(g.io.colorTable[entry]); }

}  // namespace

void displayText(std::string_view text) {
    text = text.substr(0, 255);
    if (text.empty()) return;
    pollLocalKey();
    localPreScroll(text.size());
    if (!g.host.localCaller) writeString(text);
    if (g.sysop.captureEnabled) platform::write(g.sysop.captureFile, text);
    localShow(text);
}

void newLine() {
    displayText("\r\n");
    // Non-stop is not counted: from its start in a 16-bit counter, counting would
    // bring "More:" back some 30,000 lines into a long display.
    if (g.io.lineCounter >= 0) g.io.lineCounter = static_cast<std::int16_t>(g.io.lineCounter + 1);
    if (getByte(g.host.user, users::lineEndPadding) == PADDING_ON)
        writeString(std::string_view("\0\0\0", 3));
    callCarrierWatch();
}

void displayLine(std::string_view text) {
    displayText(text);
    newLine();
}

void displaySpace() { displayText(" "); }

PString<255> colorSequence(std::string_view code) {
    code = code.substr(0, 128);
    PString<255> candidate;
    if (g.host.graphicsMode) {
        candidate = "\x1b[";
        candidate += code;
        candidate += 'm';
    }
    if (candidate == g.io.lastColorSent) return PString<255>();
    g.io.lastColorSent = candidate;
    return candidate;
}

PString<255> colorRed() { return colorOf(COLOR_RED); }
PString<255> colorGreen() { return colorOf(COLOR_GREEN); }
PString<255> colorYellow() { return colorOf(COLOR_YELLOW); }
PString<255> colorMagenta() { return colorOf(COLOR_MAGENTA); }
PString<255> colorCyan() { return colorOf(COLOR_CYAN); }
PString<255> colorWhite() { return colorOf(COLOR_WHITE); }
PString<255> colorGray() { return colorOf(COLOR_GRAY); }
PString<255> colorNormal() { return colorOf(COLOR_GRAY); }

void displayGreen(std::string_view text) { displayText(colorGreen() + text.substr(0, 255)); }

void displayYellow(std::string_view text) { displayText(colorYellow() + text.substr(0, 255)); }

void displayDefaultColor() { displayText(colorSequence(g.host.defaultColor)); }

void abortOutput() {
    ringReset(g.io.txRing);
    g.io.lineCounter = LINE_COUNT_STOPPED;
    g.io.typeAhead = PString<1>::ofChar(static_cast<char>(KEY_ENTER));
}

void loadColorFile(std::string_view name) {
    name = name.substr(0, 255);
    if (!fileExists(name)) return;
    platform::TextRec f;
    assignFile(f, name);
    platform::reset(f);
    PString<255> comment;
    readLine(f, comment);
    for (auto& entry : g.io.colorTable) {
        if (platform::eof(f)) entry.clear();
        else readLine(f, entry);
    }
    platform::close(f);
}

void setDefaultColorTable() { g.io.colorTable = IoState{}.colorTable; }
