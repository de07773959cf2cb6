// PCBOARD.DAT as the door reads it at start-up, and what the settings feed: the
// session's file names, the event schedule, the status rows.
#include "fuzz_support.h"
#include "hostfiles/call_time.h"
#include "hostfiles/pcbdat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::freshSession();
    fuzz::writeFile("PCBOARD.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::survive([] {
        readPcbDat();
        buildSessionFileNames();
        minutesUntilEvent();
        checkEventTime(false);
        checkEventTime(true);
        fuzz::drawEveryStatusPage();
    });
    return 0;
}
