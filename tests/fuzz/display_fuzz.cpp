// The display engine: one file of fuzzed bytes shown in every display mode, with
// graphics off and on, with the macros, paging and the caller's answers to "More:".
// The input: the page length, the options (driver, line-end padding), the macros'
// values, the count of the caller's keys and the keys, then the file.
#include <array>

#include "fuzz_support.h"
#include "state/users_fields.h"
#include "sysop/display_file.h"
#include "util/heap_string.h"

namespace {

struct MacroValues {
    const char* first;
    const char* scratch;
    const char* sysop;
};

// Plain names, values that hold the macros themselves, values as long as they come,
// and empty ones.
const std::string LONG_SYSOP(254, 'S');
const std::array<MacroValues, 4> MACRO_VALUES{{
    {"JOHN", "7.ARC", "DANA MARSH"},
    {"$FIRST$", "$SCRATCH$$FIRST$", "$SYSOP$ $SYSOP$"},
    {"ABCDEFGHIJKLMNOPQRST", "123456789012345678901234567890", LONG_SYSOP.c_str()},
    {"", "", ""},
}};

constexpr std::uint8_t MODES[] = {MODE_LISTING, MODE_TEXT, MODE_ARCHIVE_REPORT, MODE_SEMICOLON, MODE_NUMBERED};
constexpr std::size_t MOST_KEYS = 31;
enum Option { UART_DRIVER, LINE_END_PADDING };

// An archive report deletes the archives it names as bad; a name with a directory
// could reach outside the scratch directory, so such files skip that mode.
bool namesArchiveElsewhere(std::string_view file) {
    const bool reportsBad = file.find(".ARC is not an archive.") != std::string_view::npos ||
                            file.find(".ARC has errors.") != std::string_view::npos;
    return reportsBad && file.find_first_of("/\\:") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t pageLength = in.take();
    const std::uint8_t options = in.take();
    const MacroValues& macros = MACRO_VALUES[in.take() % MACRO_VALUES.size()];
    const std::string keys(in.bytes(in.take() % (MOST_KEYS + 1)));
    const std::string_view file = in.rest();
    const bool uartDriver = fuzz::optionSet(options, UART_DRIVER);
    const bool padding = fuzz::optionSet(options, LINE_END_PADDING);

    fuzz::writeFile("SCREEN", file);
    for (std::uint8_t mode : MODES) {
        if (mode == MODE_ARCHIVE_REPORT && namesArchiveElsewhere(file)) continue;
        for (bool graphics : {false, true}) {
            platform::VirtualClock& clock = fuzz::freshSession();
            fuzz::remoteCaller(clock, keys, uartDriver);
            g.host.graphicsMode = graphics;
            setByte(g.host.user, users::pageLength, pageLength);
            setByte(g.host.user, users::lineEndPadding, padding ? 'Y' : 'N');
            g.host.callerFirstName = macros.first;
            g.host.scratchName = macros.scratch;
            setHeapString(g.host.pcbDat.sysopName, macros.sysop);
            g.host.defaultColor = "0;37";
            g.io.lineCounter = 1;
            fuzz::survive([mode] { displayFileInMode("SCREEN", mode); });
        }
    }
    return 0;
}
