// The sysop's extended keys, wherever the door reads the local keyboard: switches,
// time, disconnect, chat, the DOS shell, capture, input from a file, macros and the
// status pages.
#include "sysop/sysop_keys.h"

#include <string>

#include "files/text_file.h"
#include "hostfiles/pcbsys.h"
#include "io/call_time.h"
#include "io/caller_log.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial_driver.h"
#include "local/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/dos/shell.h"
#include "platform/dos/text_rec.h"
#include "platform/machine/scan_codes.h"
#include "state/session_state.h"
#include "sysop/capture.h"
#include "sysop/chat.h"
#include "sysop/display_file.h"
#include "sysop/status_line.h"
#include "util/datetime.h"
#include "util/environment.h"
#include "util/text.h"

namespace {

constexpr double FIVE_MINUTES = 300;

void toggleOnOffFlag(TextField flag) {
    setText(g.host.pcbSys, flag, flagOn(g.host.pcbSys, flag) ? " 0" : "-1");
    drawStatusLine(PAGE_CALLER);
}

void toggleSysopFlag(char letter) {
    auto& rec = g.host.pcbSys;
    setByte(rec, pcbsys::sysopFlag, getByte(rec, pcbsys::sysopFlag) == letter ? ' ' : letter);
    drawStatusLine(PAGE_CALLER);
}

void disconnect() {
    // Too late once the caller is being handed back: his line is PCBoard's.
    if (g.session.handingBack) return;
    g.session.hangupRequested = true;
    newLine();
    logMessage("Automatic Disconnect Completed!", true);
}

void macro(int entry) { g.io.typeAhead = PString<128>(g.host.pcbDat.sysopMacros[entry - 1].view()); }

// On the status rows, not at the cursor: the caller's line being typed stays whole.
void memoryReport() {
    // One heap without fragmentation: its largest block is all that is free.
    showStatusNotice(std::to_string(platform::stackLeft()) + "/" + std::to_string(platform::maxAvail()) + "/" +
                     std::to_string(platform::maxAvail()));
}

void dosShell() {
    // Without the sysop's terminal there is nowhere to run a shell, and the caller
    // is told nothing.
    if (!platform::shellTerminalAvailable()) {
        showStatusNotice("No terminal for a DOS shell: the door runs without the sysop's screen.");
        return;
    }
    clearScreen();
    newLine();
    newLine();
    displayText(g.host.pcbDat.sysopName.value() + " has exited to DOS.  Please wait...");
    logMessage("Sysop exited to DOS at " + timeString(), false);
    flushOutput();
    const WorkString notice = "Type EXIT to return to " + g.session.programName + ".";
    consoleWriteLine();
    consoleWriteLine(notice.view());
    const platform::ShellRun shell = platform::runCommandInterpreter(getEnv("COMSPEC=").view(), notice.view());
    platform::DosResult back = platform::dosChangeDirectory(g.session.startDirectory);
    if (!back.ok) platform::runError(back.error);
    clearScreen();
    g.io.lineCounter = 1;
    newLine();
    newLine();
    displayLine("I'm back.  Thanks for waiting!");
    logMessage("Sysop back from DOS at " + timeString(), false);
    if (!shell.started) consoleWriteLine("The shell " + PString<128>(shell.program) + " could not be started.");
    g.io.typeAhead = "\r";
    g.io.lineCounter = LINE_COUNT_STOPPED;
}

void askInputFile() {
    newLine();
    PString<128> answer;
    promptInput("Input from what file: (Enter)=none? ", answer, 30);
    if (answer.empty()) return;
    assignFile(g.sysop.inputFile, answer);
    if (platform::tryReset(g.sysop.inputFile) != 0) return;
    g.sysop.inputFromFile = true;
}

struct SysopKey {
    std::uint8_t scan;
    void (*action)();
};

constexpr std::uint8_t shiftF(int n) { return platform::scan::functionKey(platform::scan::SHIFT_F1, n); }
constexpr std::uint8_t plainF(int n) { return platform::scan::functionKey(platform::scan::F1, n); }

constexpr SysopKey SYSOP_KEYS[] = {
    {plainF(3), [] { toggleOnOffFlag(pcbsys::printerFlag); }},
    {plainF(4), [] { toggleOnOffFlag(pcbsys::pageBellFlag); }},
    {plainF(5), dosShell},
    {plainF(7), [] { toggleOnOffFlag(pcbsys::callerAlarmFlag); }},
    {plainF(8), disconnect},
    {plainF(9), [] { toggleOnOffFlag(pcbsys::displayFlag); }},
    {plainF(10), [] {
         sysopChat();
         g.io.typeAhead = "\r";
         g.io.lineCounter = LINE_COUNT_STOPPED;
     }},
    {platform::scan::UP, [] { addCreditSeconds(FIVE_MINUTES); }},
    {platform::scan::DOWN, [] { addCreditSeconds(-FIVE_MINUTES); }},
    // Alt-letters give their letter's scan code.
    {platform::scan::F, [] { g.sysop.captureEnabled ? stopCapture() : startCapture(); }},
    {platform::scan::I, askInputFile},
    {platform::scan::N, [] { toggleSysopFlag('N'); }},
    {platform::scan::X, [] { toggleSysopFlag('X'); }},
    {platform::scan::B, memoryReport},
    {platform::scan::HOME, [] { drawStatusLine(PAGE_HELP); }},
    {platform::scan::PAGE_UP, [] { drawStatusLine(PAGE_ACCOUNT); }},
    {platform::scan::PAGE_DOWN, [] { drawStatusLine(PAGE_CONFERENCES); }},
    {shiftF(1), [] { macro(1); }},
    {shiftF(2), [] { macro(2); }},
    {shiftF(3), [] { macro(3); }},
    {shiftF(4), [] { macro(4); }},
    {shiftF(5), [] { macro(5); }},
    {shiftF(6), [] { macro(6); }},
    {shiftF(7), [] { macro(7); }},
    {shiftF(8), [] { macro(8); }},
    {shiftF(9), [] { macro(9); }},
    {shiftF(10), [] { macro(10); }},
};

}  // namespace

void handleSysopKey() { dispatchSysopKey(readKey()); }

void dispatchSysopKey(std::uint8_t scanCode) {
    for (const SysopKey& k : SYSOP_KEYS)
        if (k.scan == scanCode) {
            k.action();
            return;
        }
}
