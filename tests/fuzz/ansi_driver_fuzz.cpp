// The local ANSI driver: bytes written in blocks (its fast paths for runs of text
// and parameters) must leave the screen exactly as the same bytes fed one at a
// time, and tell of a change to the status rows, and move the screen's generation
// for a renderer, for the same blocks (how often it counts one is its own affair);
// the cursor stays on the screen. The first byte sets the block size.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/dos/ansi_driver.h"
#include "platform/machine/screen.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "ansi driver: %s\n", what);
    std::abort();
}

bool cursorOnScreen(const platform::ScreenModel& s) {
    return s.cursorRow() >= 0 && s.cursorRow() < platform::SCREEN_ROWS && s.cursorCol() >= 0 &&
           s.cursorCol() < platform::SCREEN_COLUMNS;
}

bool sameScreen(const platform::ScreenModel& a, const platform::ScreenModel& b) {
    for (int r = 0; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c)
            if (!(a.at(r, c) == b.at(r, c))) return false;
    return a.cursorRow() == b.cursorRow() && a.cursorCol() == b.cursorCol() && a.bellCount() == b.bellCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t block = in.take() + std::size_t{1};
    const std::string_view bytes = in.rest();

    platform::ScreenModel blockScreen, byteScreen;
    platform::AnsiDriver blocks(blockScreen), singles(byteScreen);
    blocks.reset();
    singles.reset();
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::string_view part = bytes.substr(at, block);
        const std::uint32_t blockChanges = blocks.bottomRowChanges();
        const std::uint32_t singleChanges = singles.bottomRowChanges();
        const std::uint64_t blockGeneration = blockScreen.generation();
        const std::uint64_t singleGeneration = byteScreen.generation();
        blocks.write(part);
        for (char b : part) {
            singles.feed(static_cast<std::uint8_t>(b));
            require(cursorOnScreen(byteScreen), "cursor off the screen");
        }
        require(cursorOnScreen(blockScreen), "cursor off the screen");
        require(blocks.attribute() == singles.attribute(), "blocks and single bytes end in different colours");
        require((blocks.bottomRowChanges() != blockChanges) == (singles.bottomRowChanges() != singleChanges),
                "only one of blocks and single bytes told of a change to the status rows");
        require((blockScreen.generation() != blockGeneration) == (byteScreen.generation() != singleGeneration),
                "only one of blocks and single bytes moved the screen's generation");
    }
    require(sameScreen(blockScreen, byteScreen), "blocks and single bytes draw different screens");
    return 0;
}
