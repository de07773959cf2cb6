// The sysop's extended keys, wherever the door reads the local keyboard: switches,
// time, disconnect, chat, the DOS shell, capture, input from a file, macros and the
// status pages.
#include "sysop/sysop_keys.h"

#include <string>

#include "hostfiles/call_time.h"
#include "hostfiles/caller_log.h"
#include "hostfiles/pcbsys.h"
#include "io/console.h"
#include "io/input.h"
#include "io/output.h"
#include "io/prompts.h"
#include "io/serial_driver.h"
#include "io/text_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/dos/shell.h"
#include "platform/dos/text_rec.h"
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
constexpr std::int16_t DISPLAY_ABORTED = 2000;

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
    g.session.hangupRequested = true;
    newLine();
    logMessage("Automatic Disconnect Completed!", true);
}

void macro(int entry) { g.io.typeAhead = PString<128>(g.host.pcbDat.sysopMacros[entry - 1].view()); }

void memoryReport() {
    // One heap without fragmentation: its largest block is all that is free.
    consoleWriteLine(std::to_string(platform::stackLeft()) + "/" + std::to_string(platform::maxAvail()) + "/" +
                     std::to_string(platform::maxAvail()));
}

void dosShell() {
    clearScreen();
    newLine();
    newLine();
    displayText(g.host.pcbDat.sysopName.value() + " has exited to DOS.  Please wait...");
    logMessage("Sysop exited to DOS at " + timeString(), false);
    flushOutput();
    consoleWriteLine();
    consoleWriteLine("Type EXIT to return to " + g.session.programName + ".");
    platform::runCommandInterpreter(getEnv("COMSPEC=").view());
    platform::DosResult back = platform::dosChangeDirectory(g.session.startDirectory);
    if (!back.ok) platform::runError(back.error);
    clearScreen();
    g.io.lineCounter = 1;
    newLine();
    newLine();
    displayLine("I'm back.  Thanks for waiting!");
    logMessage("Sysop back from DOS at " + timeString(), false);
    g.io.typeAhead = "\r";
    g.io.lineCounter = DISPLAY_ABORTED;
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

constexpr SysopKey SYSOP_KEYS[] = {
    {0x3D, [] { toggleOnOffFlag(pcbsys::printerFlag); }},       // F3
    {0x3E, [] { toggleOnOffFlag(pcbsys::pageBellFlag); }},      // F4
    {0x3F, dosShell},                                           // F5
    {0x41, [] { toggleOnOffFlag(pcbsys::callerAlarmFlag); }},   // F7
    {0x42, disconnect},                                         // F8
    {0x43, [] { toggleOnOffFlag(pcbsys::displayFlag); }},       // F9
    {0x44, [] {                                                 // F10
         sysopChat();
         g.io.typeAhead = "\r";
         g.io.lineCounter = DISPLAY_ABORTED;
     }},
    {0x48, [] { addCreditSeconds(FIVE_MINUTES); }},             // Up
    {0x50, [] { addCreditSeconds(-FIVE_MINUTES); }},            // Down
    {0x21, [] { g.sysop.captureEnabled ? stopCapture() : startCapture(); }},  // Alt-F
    {0x17, askInputFile},                                       // Alt-I
    {0x31, [] { toggleSysopFlag('N'); }},                       // Alt-N
    {0x2D, [] { toggleSysopFlag('X'); }},                       // Alt-X
    {0x47, [] { drawStatusLine(PAGE_HELP); }},                  // Home
    {0x49, [] { drawStatusLine(PAGE_ACCOUNT); }},               // PgUp
    {0x51, [] { drawStatusLine(PAGE_CONFERENCES); }},           // PgDn
    {0x54, [] { macro(1); }},                                   // Shift-F1
    {0x55, [] { macro(2); }},
    {0x56, [] { macro(3); }},
    {0x57, [] { macro(4); }},
    {0x58, [] { macro(5); }},
    {0x59, [] { macro(6); }},
    {0x5A, [] { macro(7); }},
    {0x5B, [] { macro(8); }},
    {0x5C, [] { macro(9); }},
    {0x5D, [] { macro(10); }},                                  // Shift-F10
    {0x30, memoryReport},                                       // Alt-B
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
