// The input path: one key from type-ahead, the input file, the local keyboard or
// the port, with the time limit, carrier and keyboard timeout watched meanwhile.
#pragma once

#include <cstdint>

#include "util/pstring.h"

std::uint8_t getKey();
void inputTextInto(char* data, std::size_t& length, int maximum);
template <std::size_t N>
void inputText(PString<N>& text, int maximum) {
    char buf[255];
    std::size_t len = 0;
    inputTextInto(buf, len, maximum > static_cast<int>(N) ? static_cast<int>(N) : maximum);
    text.assign(std::string_view(buf, len));
}
void getInputLine();
PString<128> nextWordOf(PString<255>& text);
template <std::size_t N>
PString<128> nextWord(PString<N>& text) {
    PString<255> t(text);
    PString<128> w = nextWordOf(t);
    text = t;
    return w;
}
void takeCommandWord();
void checkCarrier();
// The caller's line is there: the carrier, and no SIGHUP saying that it has gone.
bool lineHeld();
void goOffHook();
