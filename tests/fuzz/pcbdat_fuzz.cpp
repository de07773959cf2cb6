// PCBOARD.DAT as the door reads it at start-up, and what the settings feed: the
// session's file names, the serial port line 52 names under both drivers, the
// default colour on both screens, the event schedule in a remote call and the status rows. The caller log
// and the capture file are left out: their names come from the file and would
// reach outside the scratch directory.
#include "fuzz_support.h"
#include "hostfiles/pcbdat.h"
#include "io/call_time.h"
#include "platform/machine/com_ports.h"
#include "util/heap_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::freshSession();
    fuzz::writeFile("PCBOARD.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::survive([] {
        readPcbDat();
        releaseHeapString(g.host.pcbDat.callerLogPath);
        buildSessionFileNames();
        g.host.localCaller = false;
        g.host.graphicsMode = true;
        for (int port = 0; port < platform::COM_PORT_COUNT; ++port)
            platform::attachWire(port, std::make_unique<fuzz::FuzzWire>(""));
        for (bool bios : {true, false}) {
            g.io.useBios = bios;
            openPort();
            displayDefaultColor();
            displayLine("after the default colour");
            flushOutput();
            closePort();
        }
        minutesUntilEvent();
        checkEventTime(false);
        checkEventTime(true);
        fuzz::drawEveryStatusPage();
    });
    return 0;
}
