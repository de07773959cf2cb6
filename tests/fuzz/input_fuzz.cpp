// Line input: the fuzzed bytes are the caller's keys, typed into the door's line
// input routines until the call ends. A line never holds more than its maximum,
// and without 8-bit input never a character with bit 7. The first bytes choose the
// driver, the PCBOARD.DAT input options and the maximum of the short answers.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "io/input.h"
#include "io/prompts.h"

namespace {

constexpr std::uint8_t BIT_7 = 0x80;
enum Option { UART_DRIVER, EIGHT_BIT_INPUT, ESC_IN_INPUT, HOST_ECHO, GRAPHICS };

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "line input: %s\n", what);
    std::abort();
}

template <std::size_t N>
void checkLine(const PString<N>& line, std::size_t maximum) {
    if (g.session.hangupRequested) return;  // the line then holds the end-of-call key
    require(line.length() <= maximum, "a line longer than its maximum");
    if (g.host.pcbDat.eightBitInput) return;
    for (std::size_t i = 0; i < line.length(); ++i)
        require((static_cast<std::uint8_t>(line[i]) & BIT_7) == 0, "bit 7 kept without 8-bit input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::VirtualClock& clock = fuzz::freshSession();
    fuzz::Input in(data, size);
    const std::uint8_t options = in.take();
    const int shortMaximum = in.take();
    g.host.pcbDat.eightBitInput = fuzz::optionSet(options, EIGHT_BIT_INPUT);
    g.host.pcbDat.escInInput = fuzz::optionSet(options, ESC_IN_INPUT);
    g.io.hostEcho = fuzz::optionSet(options, HOST_ECHO);
    g.host.graphicsMode = fuzz::optionSet(options, GRAPHICS);
    fuzz::remoteCaller(clock, in.rest(), fuzz::optionSet(options, UART_DRIVER));

    fuzz::survive([shortMaximum] {
        while (!g.session.hangupRequested) {
            getInputLine();
            checkLine(g.io.inputLine, 255);
            while (!g.io.inputLine.empty() && !g.session.hangupRequested) takeCommandWord();
            PString<128> answer;
            promptInput("Your answer: ", answer, shortMaximum);
            checkLine(answer, static_cast<std::size_t>(shortMaximum));
            PString<8> code;
            inputText(code, shortMaximum);
            checkLine(code, 8);
            morePrompt();
        }
    });
    return 0;
}
