// The sysop's two status rows below the scrolling window: the caller page, the
// key help, the account page and the conference page, or a one-line notice.
#include "sysop/status_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hostfiles/pcbsys.h"
#include "local/console.h"
#include "state/hooks.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t STATUS_TOP = 24, STATUS_BOTTOM = 25, WINDOW_BOTTOM = 23, SCREEN_BOTTOM = 25;
constexpr std::uint8_t SCREEN_RIGHT = 80;
constexpr int LAST_FLAG = 39;

// The status rows end at column 79: text that would run further is cut there, as
// the 80th character would move the cursor on and, on the bottom row, scroll the
// whole screen (long names and damaged totals of a record are not rare).
constexpr int LAST_STATUS_COLUMN = SCREEN_RIGHT - 1;
void put(std::string_view text) {
    const int room = LAST_STATUS_COLUMN - whereX() + 1;
    if (room > 0) consoleWrite(text.substr(0, static_cast<std::size_t>(room)));
}

void writeField(TextField f) { put(getText(g.host.user, f)); }

std::string_view pcbSysText(TextField f) { return getText(g.host.pcbSys, f); }

PString<128> number(int v) { return intToStr(static_cast<std::int16_t>(v)); }

// Not through the 16-bit number text: a caller's totals pass 32 megabytes; and not
// through a machine integer either, which a damaged total of the record (up to
// 10^38) would overflow.
PString<128> kilobytes(TextField f) {
    const std::uint8_t* mbf = g.host.user.data() + f.offset;
    double kilo = roundHalfAway(mbfToReal(mbf) / 1024.0);
    if (kilo == 0) kilo = 0;  // no "-0"
    char text[48];
    // Whole and within 2^53, as every real total is, the number is its integer:
    // written so, the status line an idle wait redraws needs no floating-point
    // formatting, pages of the C library that each redraw would find cold.
    constexpr double EXACT_WHOLE_LIMIT = 9007199254740992.0;  // 2^53
    if (kilo > -EXACT_WHOLE_LIMIT && kilo < EXACT_WHOLE_LIMIT) {
        const auto end = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(kilo)).ptr;
        return PString<128>(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    std::snprintf(text, sizeof text, "%.0f", kilo);
    return PString<128>(text);
}

// A page writes only part of each row: the rest is cleared in the status
// attribute, so nothing of the page before stays there.
void endRow() { clearToEndOfLine(); }

void endTopRow() {
    endRow();
    consoleWriteLine();
}

void nodePrefix() {
    if (g.host.pcbDat.networkNode) {
        textBright();
        put(g.host.pcbDat.nodeId.view());
        put(" ");
        textReverse();
    } else {
        put(" ");
    }
}

void helpPage() {
    put("  Alt- N=Next X=Exit F=File-Out I=File-In   \x18\x19=+/-5min   PgUp/Dn=Info  v2.8\xe1");
    padToColumn(79);
    endTopRow();
    put("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat");
    padToColumn(79);
    endRow();
}

void accountPage() {
    put(" ");
    writeField(users::dataPhone);
    put(" /  ");
    writeField(users::voicePhone);
    put("  E/D: ");
    writeField(users::expirationDate);
    // The password is never shown: the field's width in stars, whatever it holds.
    put("  P/W: ************");
    padToColumn(67);
    endTopRow();
    put("  C1: ");
    writeField(users::comment1);
    put("   C2: ");
    writeField(users::comment2);
    padToColumn(79);
    endRow();
}

void conferencePage() {
    padToColumn(15);
    put("(M123456789012345678901234567890123456789)");
    padToColumn(67);
    endTopRow();
    put("  MBase Areas: ");
    FlagSet40 flags;
    std::string_view stored = getText(g.host.user, users::conferenceFlags);
    for (std::size_t i = 0; i < flags.bytes.size(); ++i) flags.bytes[i] = static_cast<std::uint8_t>(stored[i]);
    int last = g.host.pcbDat.highestConference < LAST_FLAG ? g.host.pcbDat.highestConference : LAST_FLAG;
    for (int n = 0; n <= last; ++n) put(flagIsSet(flags, n) ? "X" : " ");
    padToColumn(79);
    endRow();
}

void callerPage() {
    auto& h = g.host;
    put("(" + h.connectSpeedText + ") " + h.callerFullName + " - ");
    writeField(users::city);
    padToColumn(67 - static_cast<int>(g.session.programName.length()));
    put(g.session.programName + " " + pcbSysText(pcbsys::logonTime));
    textReverseBlink();
    put(PString<1>::ofChar(static_cast<char>(getByte(h.pcbSys, pcbsys::sysopFlag))));
    textReverse();
    put(timeString() + " ");
    endTopRow();
    WorkString row(" (");
    row += yymmddToDateString(getText(h.user, users::lastDateOn));
    row += ")  #On=";
    row += number(getSignedWord(h.user, users::timesOn));
    row += "  Sec";
    row += number(getByte(h.pcbSys, pcbsys::conference));
    row += "=";
    row += number(getByte(h.user, users::securityLevel));
    row += "  Up=";
    row += number(getSignedWord(h.user, users::uploads));
    row += "/";
    row += kilobytes(users::uploadBytes);
    row += "k  Dn=";
    row += number(getSignedWord(h.user, users::downloads));
    row += "/";
    row += kilobytes(users::downloadBytes);
    row += "k  (";
    if (flagOn(g.host.pcbSys, pcbsys::printerFlag)) row += "P";
    if (flagOn(g.host.pcbSys, pcbsys::pageBellFlag)) row += "B";
    if (flagOn(g.host.pcbSys, pcbsys::callerAlarmFlag)) row += "A";
    row += ")";
    put(row);
    padToColumn(66);
    put(PString<1>::ofChar(h.timeMode));
    put(" (Home)=Help ");
    endRow();
}

// Every drawing of the status rows: the carrier watched, the cursor kept (off the
// status rows), the rows drawn in the status attribute, or with the display flag
// off the whole screen blanked, and the window and cursor given back.
template <class Rows>
void drawStatusRows(Rows rows) {
    callCarrierWatch();
    std::uint8_t column = whereX();
    std::uint8_t row = whereY();
    if (row > WINDOW_BOTTOM) row = WINDOW_BOTTOM;
    setWindow(1, 1, SCREEN_RIGHT, SCREEN_BOTTOM);
    gotoXY(1, STATUS_TOP);
    textReverse();
    if (!flagOn(g.host.pcbSys, pcbsys::displayFlag)) {
        textBright();
        clearScreen();
        column = 1;
        row = 1;
    } else {
        rows();
    }
    textBright();
    setWindow(1, 1, SCREEN_RIGHT, WINDOW_BOTTOM);
    gotoXY(column, row);
}

}  // namespace

void padToColumn(int column) {
    int n = column - whereX();
    if (n > 0)
        consoleWrite(std::string(static_cast<std::size_t>(n), ' '));
    else if (n < 0)
        gotoXY(static_cast<std::uint8_t>(whereX() + n), whereY());
}

void statusLineOn() {
    textBright();
    if (whereY() > WINDOW_BOTTOM) {
        consoleWriteLine();
        consoleWriteLine();
    }
    setWindow(1, 1, SCREEN_RIGHT, WINDOW_BOTTOM);
    gotoXY(1, WINDOW_BOTTOM);
    g.sysop.statusLineShown = true;
    drawStatusLine(PAGE_CALLER);
}

void statusLineOff() {
    setWindow(1, 1, SCREEN_RIGHT, SCREEN_BOTTOM);
    gotoXY(1, STATUS_BOTTOM);
    clearToEndOfLine();
    gotoXY(1, STATUS_TOP);
    clearToEndOfLine();
    gotoXY(1, WINDOW_BOTTOM);
    g.sysop.statusLineShown = false;
}

void drawStatusLine(int page) {
    g.sysop.statusPage = page;
    drawStatusRows([page] {
        if (page == PAGE_HELP) {
            helpPage();
            return;
        }
        nodePrefix();
        if (page == PAGE_ACCOUNT)
            accountPage();
        else if (page == PAGE_CONFERENCES)
            conferencePage();
        else
            callerPage();
    });
}

void showStatusNotice(std::string_view text) {
    text = text.substr(0, std::min(text.find_first_of("\r\n"), std::size_t{SCREEN_RIGHT}));
    if (!g.sysop.statusLineShown) {
        consoleWriteLine(text);
        return;
    }
    drawStatusRows([text] {
        clearToEndOfLine();
        gotoXY(1, STATUS_BOTTOM);
        clearToEndOfLine();
        // A full 80 columns leave the cursor on row 25, inside the drawing's window:
        // nothing scrolls.
        gotoXY(1, STATUS_TOP);
        consoleWrite(text);
    });
}
