#include "hostfiles/pcbsys.h"

#include <algorithm>

#include "files/dos_file.h"
#include "files/field_text.h"
#include "local/console.h"
#include "platform/dos/runtime.h"
#include "state/session_state.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

constexpr std::string_view NOT_LOGGED_IN_MESSAGE = "User not logged in or Invalid PCBOARD.SYS!";
constexpr std::string_view NO_CALLER_BLANK = "  ";
constexpr std::string_view NO_CALLER_MINUS_ONE = "-1";
constexpr double NOT_LOGGED_IN_PAUSE_MS = 2000;
constexpr int NOT_LOGGED_IN_EXIT_CODE = 0;

// Bytes 0-8 (the node's switches) survive a log-off; the rest is blanked so that
// PCBoard finds no caller.
constexpr std::size_t LOGGED_OFF_KEPT = 9;

void writeImage(const PcbSysRecord& image) {
    // Never created here: no file, nothing to hand back.
    const std::int16_t handle = openForWriteBack(g.session.pcbSysPath, "PCBOARD.SYS");
    if (handle == -1) return;
    dosWrite(handle, image);
    dosClose(handle);
}

template <std::size_t N>
void takeTrimmed(PString<N>& out, TextField field) {
    out = getText(g.host.pcbSys, field);
    trimRight(out);
}

}  // namespace

void initPcbSysRecord() {
    auto& rec = g.host.pcbSys;
    rec.fill(' ');
    setText(rec, pcbsys::displayFlag, "-1");
    setText(rec, pcbsys::portSpeed, "19200");
    setText(rec, pcbsys::connectSpeed, "Local");
}

void readPcbSys() {
    auto& rec = g.host.pcbSys;
    const std::int16_t handle = dosOpen(g.session.pcbSysPath, platform::DOS_ACCESS_READ);
    if (handle == -1) cannotOpen();
    // A short file leaves the start values in the bytes it does not reach.
    dosRead(handle, rec);
    dosClose(handle);

    const std::string_view recordText = getText(rec, pcbsys::userRecordText);
    if (recordText == NO_CALLER_BLANK || recordText == NO_CALLER_MINUS_ONE) {
        consoleWriteLine(NOT_LOGGED_IN_MESSAGE);
        dosDelete(g.session.doorBatPath);
        delayMs(NOT_LOGGED_IN_PAUSE_MS);
        platform::halt(NOT_LOGGED_IN_EXIT_CODE);
    }

    g.host.localCaller = getText(rec, pcbsys::connectSpeed).front() == 'L';
    takeTrimmed(g.host.connectSpeedText, pcbsys::connectSpeed);
    g.host.graphicsMode = getByte(rec, pcbsys::graphicsCode) == 'Y';
    takeTrimmed(g.host.callerFullName, pcbsys::fullName);
    takeTrimmed(g.host.callerFirstName, pcbsys::firstName);
}

void writePcbSys() { writeImage(g.host.pcbSys); }

void writeLoggedOffPcbSys() {
    PcbSysRecord image;
    std::copy_n(g.host.pcbSys.begin(), LOGGED_OFF_KEPT, image.begin());
    padToField(image.data() + LOGGED_OFF_KEPT, "", PCBSYS_SIZE - LOGGED_OFF_KEPT);
    writeImage(image);
}

