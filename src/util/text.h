// Text and number helpers. Inputs are cut to the working capacity named beside each.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/path_text.h"
#include "util/pstring.h"

std::int16_t digitsToInt(std::string_view text);         // text (128)
PString<128> intToStr(std::int16_t value);
PString<4> hexWord(std::uint32_t value);
double mbfToReal(const std::uint8_t bytes[8]);
// The nearest whole number, halves away from zero, as the C library's round; here
// so that the door needs no maths library at all.
double roundHalfAway(double x);
PString<128> stripPath(std::string_view path);           // path (128)
// A host path: cut only where the host's own limit cuts it.
PathText makePath(std::string_view dir, std::string_view name);

template <std::size_t N>
void upcaseInPlace(PString<N>& s) {
    for (std::size_t i = 0; i < s.length(); ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
}

// Replaces the first occurrence, from the start each time, at most 10 times.
void replaceTextIn(char* data, std::size_t& length, std::size_t capacity,
                   std::string_view search, std::string_view replacement);
template <std::size_t N>
void replaceText(PString<N>& s, std::string_view search, std::string_view replacement) {
    char buf[255];
    std::size_t len = s.length();
    for (std::size_t i = 0; i < len; ++i) buf[i] = s[i];
    replaceTextIn(buf, len, N, search, replacement);
    s.assign(std::string_view(buf, len));
}

template <std::size_t N>
void appendText(PString<N>& s, std::string_view text) { s.append(text.substr(0, 255)); }
template <std::size_t N>
void appendChar(PString<N>& s, char c) { s.push(c); }

// Removes trailing spaces; a text of spaces only becomes empty.
template <std::size_t N>
void trimRight(PString<N>& s) {
    std::size_t n = s.length();
    while (n > 0 && s[n - 1] == ' ') --n;
    s.truncate(n);
}
