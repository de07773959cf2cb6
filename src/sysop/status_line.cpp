// The sysop's two status rows below the scrolling window: the caller page, the
// key help, the account page and the conference page.
#include "sysop/status_line.h"

#include <cmath>

#include "hostfiles/pcbsys.h"
#include "io/console.h"
#include "io/hooks.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t STATUS_TOP = 24, STATUS_BOTTOM = 25, WINDOW_BOTTOM = 23, SCREEN_BOTTOM = 25;
constexpr int LAST_FLAG = 39;

void writeField(TextField f) { consoleWrite(getText(g.host.user, f)); }

std::string_view pcbSysText(TextField f) { return getText(g.host.pcbSys, f); }

PString<128> number(int v) { return intToStr(static_cast<std::int16_t>(v)); }

PString<128> kilobytes(TextField f) {
    const std::uint8_t* mbf = g.host.user.data() + f.offset;
    return number(static_cast<int>(std::lround(mbfToReal(mbf) / 1024.0)));
}

void nodePrefix() {
    if (g.host.pcbDat.networkNode) {
        textBright();
        consoleWrite(g.host.pcbDat.nodeId.view());
        consoleWrite(" ");
        textReverse();
    } else {
        consoleWrite(" ");
    }
}

void helpPage() {
    consoleWrite("  Alt- N=Next X=Exit F=File-Out I=File-In   \x18\x19=+/-5min   PgUp/Dn=Info  v2.8\xe1");
    padToColumn(79);
    consoleWriteLine();
    consoleWrite("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat");
    padToColumn(79);
}

void accountPage() {
    consoleWrite(" ");
    writeField(users::dataPhone);
    consoleWrite(" /  ");
    writeField(users::voicePhone);
    consoleWrite("  E/D: ");
    writeField(users::expirationDate);
    // The password is never shown: the field's width in stars, whatever it holds.
    consoleWrite("  P/W: ************");
    padToColumn(67);
    consoleWriteLine();
    consoleWrite("  C1: ");
    writeField(users::comment1);
    consoleWrite("   C2: ");
    writeField(users::comment2);
    padToColumn(79);
}

void conferencePage() {
    padToColumn(15);
    consoleWrite("(M123456789012345678901234567890123456789)");
    padToColumn(67);
    consoleWriteLine();
    consoleWrite("  MBase Areas: ");
    FlagSet40 flags;
    std::string_view stored = getText(g.host.user, users::conferenceFlags);
    for (std::size_t i = 0; i < flags.bytes.size(); ++i) flags.bytes[i] = static_cast<std::uint8_t>(stored[i]);
    int last = g.host.pcbDat.highestConference < LAST_FLAG ? g.host.pcbDat.highestConference : LAST_FLAG;
    for (int n = 0; n <= last; ++n) consoleWrite(flagIsSet(flags, n) ? "X" : " ");
    padToColumn(79);
}

void callerPage() {
    auto& h = g.host;
    consoleWrite("(" + h.connectSpeedText + ") " + h.callerFullName + " - ");
    writeField(users::city);
    padToColumn(67 - static_cast<int>(g.session.programName.length()));
    consoleWrite(g.session.programName + " " + pcbSysText(pcbsys::logonTime));
    textReverseBlink();
    consoleWrite(PString<1>::ofChar(static_cast<char>(getByte(h.pcbSys, pcbsys::sysopFlag))));
    textReverse();
    consoleWrite(timeString() + " ");
    consoleWriteLine();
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
    consoleWrite(row);
    padToColumn(66);
    consoleWrite(PString<1>::ofChar(h.timeMode));
    consoleWrite(" (Home)=Help ");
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
    setWindow(1, 1, 80, WINDOW_BOTTOM);
    gotoXY(1, WINDOW_BOTTOM);
    g.sysop.statusLineShown = true;
    drawStatusLine(PAGE_CALLER);
}

void statusLineOff() {
    setWindow(1, 1, 80, SCREEN_BOTTOM);
    gotoXY(1, STATUS_BOTTOM);
    clearToEndOfLine();
    gotoXY(1, STATUS_TOP);
    clearToEndOfLine();
    gotoXY(1, WINDOW_BOTTOM);
    g.sysop.statusLineShown = false;
}

void drawStatusLine(int page) {
    callCarrierWatch();
    std::uint8_t column = whereX();
    std::uint8_t row = whereY();
    if (row > WINDOW_BOTTOM) row = WINDOW_BOTTOM;
    setWindow(1, 1, 80, SCREEN_BOTTOM);
    gotoXY(1, STATUS_TOP);
    textReverse();
    if (!flagOn(g.host.pcbSys, pcbsys::displayFlag)) {
        textBright();
        clearScreen();
        column = 1;
        row = 1;
    } else if (page == PAGE_HELP) {
        helpPage();
    } else {
        nodePrefix();
        if (page == PAGE_ACCOUNT)
            accountPage();
        else if (page == PAGE_CONFERENCES)
            conferencePage();
        else
            callerPage();
    }
    textBright();
    setWindow(1, 1, 80, WINDOW_BOTTOM);
    gotoXY(column, row);
}
