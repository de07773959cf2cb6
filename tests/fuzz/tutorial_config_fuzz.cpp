// The door's configuration file: the subjects as the door loads them, the main menu
// that lists them and the viewer of the first subject. The first byte says whether the caller has graphics, the rest is
// the file.
#include "door/door.h"
#include "door/tutorials.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::VirtualClock& clock = fuzz::freshSession();
    fuzz::Input in(data, size);
    g.host.graphicsMode = in.flag();
    fuzz::writeFile("QUORLA.CNF", in.rest());
    fuzz::writeFile("TUT11", "The first screen of $FIRST$'s first subject.\r\n");
    g.session.configFileName = "QUORLA.CNF";
    // The caller picks the first subject, then hangs up.
    fuzz::remoteCaller(clock, "1\r", false);
    fuzz::survive([] {
        loadTutorialConfig();
        showMainMenu();
        doorState.currentTutorial = 1;
        viewTutorial();
    });
    return 0;
}
