// PCBOARD.SYS as a remote start-up reads it, what the door derives from it (the
// caller's time, the status rows), and both forms of its write-back.
#include "fuzz_support.h"
#include "hostfiles/pcbsys.h"
#include "io/call_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::freshSession();
    fuzz::writeFile("PCBOARD.SYS", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::survive([] {
        readPcbSys();
        minutesOnline();
        minutesLeft();
        minutesUntilEvent();
        checkTimeLimit();
        settleTime();
        fuzz::drawEveryStatusPage();
        writePcbSys();
        writeLoggedOffPcbSys();
    });
    return 0;
}
