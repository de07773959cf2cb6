// The caller's USERS record as start-up reads it and what the session makes of it:
// the new day, the scratch and capture names, the status rows, a line with the
// record's page length and padding, and the write-back. The first byte is the
// record number PCBOARD.SYS names, the second PCBOARD.DAT's highest conference (the
// flags the status rows show), the rest the USERS file.
#include "fuzz_support.h"
#include "hostfiles/pcbdat.h"
#include "hostfiles/users.h"
#include "util/heap_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::freshSession();
    fuzz::Input in(data, size);
    setWord(g.host.pcbSys, pcbsys::userRecordNumber, in.take());
    g.host.pcbDat.highestConference = static_cast<std::int8_t>(in.take());
    fuzz::writeFile("USERS", in.rest());
    setHeapString(g.host.pcbDat.usersPath, "USERS");
    fuzz::survive([] {
        loadCallerRecord();
        startNewDay();
        buildSessionFileNames();
        fuzz::drawEveryStatusPage();
        displayLine("line");
        saveCallerRecord();
    });
    return 0;
}
