// The capture file: a copy of everything the caller is shown, for debugging.
#include "sysop/capture.h"

#include "files/dos_file.h"
#include "files/text_file.h"
#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "state/session_state.h"
#include "util/environment.h"

void startCapture() {
    auto& s = g.sysop;
    consoleWriteLine("[Output captured in " + g.host.captureFileName + "]");
    assignFile(s.captureFile, g.host.captureFileName);
    if (fileExists(g.host.captureFileName))
        platform::append(s.captureFile);
    else
        platform::rewrite(s.captureFile);
    // Only once the file is open: a failed open ends the door through the fatal
    // path, whose own output and stopCapture must not reach for a file never opened.
    s.captureEnabled = true;
}

void stopCapture() {
    auto& s = g.sysop;
    if (!s.captureEnabled) return;
    // Off first: closing must not copy anything more into the file it closes.
    s.captureEnabled = false;
    platform::close(s.captureFile);
    consoleWriteLine("[File output closed]");
}
