// The orderly end: the banner, the return to PCBoard or the log-off the door does
// itself, PCBoard's files written back, exit code 0.
#include "session/shutdown.h"

#include "files/dos_file.h"
#include "hostfiles/pcbsys.h"
#include "hostfiles/users.h"
#include "io/call_time.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "platform/dos/runtime.h"
#include "state/session_state.h"
#include "sysop/capture.h"
#include "sysop/display_file.h"
#include "sysop/status_line.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {
constexpr const char* BANNER = "<Velmar 2.8\xe1 - door toolkit by Lantern Works, Harbor Lights BBS>";
constexpr const char* ASTERISKS = "**************************************************************";
constexpr std::int16_t NON_STOP_TO_THE_END = -1000;
constexpr double HANGUP_PAUSE_MS = 3000;
// The closing file is for a caller who is still there (a time limit, the keyboard
// timeout, the sysop's disconnect), not after a lost carrier; the "More:" checks,
// which stop any display once a hang-up is requested, let it through.
void showClosingFile() {
    auto& session = g.session;
    if (!g.host.localCaller && !lineHeld()) return;
    session.closingFileShown = true;
    displayFileInMode(g.host.pcbDat.goodbyeFile.view(), MODE_SEMICOLON);
    session.closingFileShown = false;
}

}  // namespace

void logoffCaller() {
    auto& h = g.host;
    startNewDay();
    setText(h.user, users::lastTimeOn, getText(h.pcbSys, pcbsys::logonTime));
    const PString<128> time = timeString();
    const PString<128> date = dateString();
    const std::int16_t minutes = minutesOnline();
    const std::int16_t credit = getSignedWord(h.pcbSys, pcbsys::creditMinutes);
    setWord(h.user, users::minutesToday,
            static_cast<std::uint16_t>(getSignedWord(h.user, users::minutesToday) + minutes - credit));
    g.io.lineCounter = NON_STOP_TO_THE_END;
    showClosingFile();
    newLine();
    logMessage("Minutes Used: " + intToStr(minutes), true);
    newLine();
    displayGreen("Thanks for calling, " + h.callerFirstName);
    displayLine("!");
    displayText(colorNormal());
    const char* reason = " Off Abnormally";
    auto& line = g.io.commandWord;
    line = date + " (" + time + ") ";
    if (h.pcbDat.networkNode) line += "(" + PString<255>(h.pcbDat.nodeId.view()) + ") ";
    line += h.callerFullName;
    line += reason;
    logLine(line, false);
    logLine(ASTERISKS, false);
    if (checkEventTime(false)) {
        logMessage("Scheduled Event ran at " + time, false);
        logLine(ASTERISKS, false);
        const PathText eventSys = makePath(g.session.systemDirectory, "EVENT.SYS");
        const PathText eventBat = makePath(g.session.systemDirectory, "EVENT.BAT");
        moveFile(eventSys, eventBat);
        g.session.eventRan = true;
    }
    if (h.pcbDat.sysopExitFlag) setByte(h.pcbSys, pcbsys::sysopFlag, 'X');
    g.session.logoffState = LOGGED_OFF;
}

void closeDoor(bool showBanner) {
    if (showBanner) {
        displayLine(colorNormal());
        displayLine(BANNER);
        displayLine(colorWhite());
    }
    // Chosen once, here: a signal, the carrier or the sysop's F8 while the caller is
    // handed back must not leave PCBoard told he is gone and the call neither logged
    // off nor charged. From here on PCBoard deals with his line.
    const bool loggingOff = g.session.hangupRequested;
    g.session.handingBack = !loggingOff;
    if (!g.session.localMode) {
        if (loggingOff) {
            logoffCaller();
            flushOutput();
            // Taken while the line may still be up (a time limit, the sysop's F8):
            // only a line that is already gone, with no modem, skips it.
            if (modemPausesNeeded()) delayMs(HANGUP_PAUSE_MS);
            lowerDtr();
            if (g.session.eventRan || g.host.pcbDat.offHookOnExit) goOffHook();
        } else if (showBanner) {
            displayLine("Returning to system.  Please wait...");
        }
    }
    saveCallerRecord();
    if (loggingOff)
        writeLoggedOffPcbSys();
    else
        writePcbSys();
    statusLineOff();
    closePort();
    stopCapture();
    platform::halt(0);
}
