// VELCOLOR, the sysop's colour file in the door's directory: read over the default
// table, then every colour sent as the door sends it, through the local screen's
// ANSI driver. The first byte says whether the caller has graphics (colours are
// sent only then), the rest is the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::freshSession();
    fuzz::Input in(data, size);
    g.host.graphicsMode = in.flag();
    fuzz::writeFile("VELCOLOR", in.rest());
    fuzz::survive([] {
        loadColorFile("VELCOLOR");
        for (auto color : {colorRed, colorGreen, colorYellow, colorMagenta, colorCyan, colorWhite, colorGray,
                           colorNormal})
            displayLine(color() + "colour");
        displayGreen("green");
        displayYellow("yellow");
    });
    return 0;
}
