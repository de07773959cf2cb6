// The one way out of every fatal condition: "$door.err", the caller log, a rewritten
// $DOOR.BAT in a remote session, a word to the caller, a pause, exit code 99.
#include "session/fatal_error.h"

#include <string>

#include "files/dos_file.h"
#include "files/text_file.h"
#include "io/caller_log.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "local/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/dos/text_rec.h"
#include "platform/host/console/attach_server.h"
#include "state/hooks.h"
#include "state/session_state.h"
#include "sysop/capture.h"
#include "util/datetime.h"
#include "util/environment.h"
#include "util/text.h"

namespace {

constexpr const char* DOOR_ERROR_FILE = "$door.err";
constexpr const char* VERSION_LINE = "Version 2.8\xe1 of 08-28-88 for PCB 14.0";
constexpr int ERROR_DELAY_STEPS = 150;
constexpr double ERROR_DELAY_STEP_MS = 100;
constexpr std::size_t DRIVE_LENGTH = 2;  // "C:"

platform::ExitProc savedExitProc = nullptr;

WorkString headerLine() {
    return dateString() + " " + timeString() + " " + g.session.programName + " " + VERSION_LINE;
}

// The error file is written with unchecked operations: a directory that refuses it
// must not cut the rest of the fatal path (caller log, $DOOR.BAT, the caller) short.
void appendDoorErrorFile(std::string_view text) {
    platform::TextRec f;
    assignFile(f, DOOR_ERROR_FILE);
    int rc = fileExists(DOOR_ERROR_FILE) ? platform::tryAppend(f) : platform::tryRewrite(f);
    if (rc != 0) return;
    platform::writeLine(f, headerLine());
    platform::writeLine(f, " " + std::string(text));
    platform::tryClose(f);
}

// Back to SYSTEM_DIR: its drive first when it names one (a relative "PCB" has none
// to give), then the whole directory, since a cut one would send the BBS elsewhere.
void rewriteDoorBat() {
    const std::string_view dir = g.session.systemDirectory.view();
    const std::size_t driveLength = platform::dosNameHasDrive(dir) ? DRIVE_LENGTH : 0;
    platform::TextRec f;
    assignFile(f, g.session.doorBatPath);
    if (platform::tryRewrite(f) != 0) return;
    if (driveLength != 0) platform::writeLine(f, dir.substr(0, driveLength));
    platform::write(f, "cd ");
    platform::writeLine(f, dir.substr(driveLength));
    platform::writeLine(f, "%1");
    platform::tryClose(f);
}

}  // namespace

void installExitHook() {
    savedExitProc = platform::exitProc();
    platform::setExitProc(doorExitHook);
    g.session.exitHookInstalled = true;
}

void doorExitHook() {
    platform::setExitProc(savedExitProc);
    platform::CodeAddress where = platform::errorAddress();
    if (where.isNull()) return;
    int number = platform::exitCode();
    PString<128> text("Runtime error: ERR=" + intToStr(static_cast<std::int16_t>(number)) + " PC=" +
                      hexWord(where.segment) + ":" + hexWord(where.offset));
    WorkString full(text);
    if (number == platform::RTE_STACK_OVERFLOW) full += " (STACK OVERFLOW)";
    if (number == platform::RTE_HEAP_OVERFLOW) full += " (HEAP OVERFLOW)";
    platform::clearErrorAddress();
    doorError(full);
}

void fatalError(std::string_view text) {
    consoleWriteLine("\a\a");
    doorError("Error: " + std::string(text));
}

// The reason goes whole to $door.err and stderr, where the sysop looks for it; the
// caller log's records keep what fits them.
void doorError(std::string_view message) {
    const std::string text(message);
    newLine();
    closePort();
    platform::releaseSpareDescriptor();
    appendDoorErrorFile(text);
    standardErrorLine(text);
    consoleWriteLine(headerLine());
    logMessage(text, true);
    consoleWriteLine();
    if (g.session.sessionMode == REMOTE_SESSION) rewriteDoorBat();
    if (!g.host.localCaller) displayLine("Gasp!!  Something is wrong!  Returning to system...");
    stopCapture();
    errorDelay();
    consoleWriteLine();
    platform::halt(FATAL_EXIT_CODE);
}

// Nothing of the node is the door's: its caller log, its $DOOR.BAT and its caller
// belong to the door that holds it, and nobody waits at a keyboard for this one.
void refuseStart(std::string_view text) {
    const std::string line = "Error: " + std::string(text);
    appendDoorErrorFile(line);
    standardErrorLine(line);
    consoleWriteLine(headerLine());
    consoleWriteLine(line);
    platform::halt(FATAL_EXIT_CODE);
}

// The pause lets a sysop read the reason on his screen. With nobody to see it (headless
// and nobody attached, or the last one gone meanwhile) it would only hold the node
// and the BBS that waits on the door.
void errorDelay() {
    if (!platform::sysopWatching()) return;
    consoleWrite("(15 second delay) Press (Enter): \a\a");
    for (int i = 0; i < ERROR_DELAY_STEPS && platform::sysopWatching(); ++i)
        if (!keyPressed()) delayMs(ERROR_DELAY_STEP_MS);
}
