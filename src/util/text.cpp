#include "util/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::size_t TEXT_WORK = 128;
constexpr int REPLACE_LIMIT = 10;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr int MBF_EXPONENT_BIAS = 129;
constexpr std::uint8_t MBF_SIGN_BIT = 0x80;
constexpr int MBF_FRACTION_BITS = 39;  // the 16 lowest of the 55 stored bits are dropped

// 2^e for the exponents a MBF number has (-128 to 126), built as a double's bits.
constexpr int DOUBLE_EXPONENT_BIAS = 1023;
constexpr int DOUBLE_FRACTION_BITS = 52;
double powerOfTwo(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + DOUBLE_EXPONENT_BIAS) << DOUBLE_FRACTION_BITS);
}

}  // namespace

std::int16_t digitsToInt(std::string_view text) {
    const PString<TEXT_WORK> work(text);
    std::int64_t value = 0;
    for (std::size_t i = 0; i < work.length(); ++i) {
        const char c = work[i];
        if (c < '0' || c > '9') continue;
        value = value * 10 + (c - '0');
        // Beyond the 32-bit range the number is void; no later digit can bring it back.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

PString<128> intToStr(std::int16_t value) {
    char digits[6];
    int n = 0;
    // Work in 32 bits so that the most negative value has a positive counterpart.
    std::int32_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    PString<128> out;
    if (negative) out.push('-');
    while (n > 0) out.push(digits[--n]);
    return out;
}

PString<4> hexWord(std::uint32_t value) {
    PString<4> out;
    for (int shift = 12; shift >= 0; shift -= 4) out.push(HEX_DIGITS[(value >> shift) & 0xF]);
    return out;
}

double roundHalfAway(double x) {
    // From 2^52 on every double is whole; NaN fails the test and comes back as it is.
    constexpr double FIRST_WHOLE_ONLY = 4503599627370496.0;
    if (!(x < FIRST_WHOLE_ONLY && x > -FIRST_WHOLE_ONLY)) return x;
    // Cutting the fraction off is exact, and so is what it leaves.
    const double whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    if (fraction >= 0.5) return whole + 1.0;
    if (fraction <= -0.5) return whole - 1.0;
    return whole == 0 ? std::copysign(0.0, x) : whole;
}

double mbfToReal(const std::uint8_t bytes[8]) {
    const int exponent = bytes[7];
    if (exponent == 0) return 0.0;
    std::uint64_t fraction = bytes[6] & static_cast<std::uint8_t>(~MBF_SIGN_BIT);
    for (int i = 5; i >= 2; --i) fraction = (fraction << 8) | bytes[i];
    const double mantissa = 1.0 + static_cast<double>(fraction) / static_cast<double>(std::uint64_t{1} << MBF_FRACTION_BITS);
    const double value = mantissa * powerOfTwo(exponent - MBF_EXPONENT_BIAS);
    return (bytes[6] & MBF_SIGN_BIT) ? -value : value;
}

PString<128> stripPath(std::string_view path) {
    PString<128> work(path);
    if (work.length() > 2 && work[1] == ':') work.erase(0, 2);
    const std::size_t slash = work.view().rfind('\\');
    if (slash == std::string_view::npos) return work;
    return work.substr(slash + 1);
}

PathText makePath(std::string_view dir, std::string_view name) {
    PathText out(dir);
    if (out.last() != '\\') out.push('\\');
    out.append(name);
    return out;
}

void replaceTextIn(char* data, std::size_t& length, std::size_t capacity,
                   std::string_view search, std::string_view replacement) {
    const WorkString what(search);
    const WorkString with(replacement);
    // An empty search text occurs nowhere.
    if (what.empty()) return;
    WorkString work(std::string_view(data, length));
    for (int round = 0; round < REPLACE_LIMIT; ++round) {
        const std::size_t at = work.find(what.view());
        if (at == WorkString::npos) break;
        WorkString next(work.view().substr(0, at));
        next.append(with.view());
        next.append(work.view().substr(at + what.length()));
        work = next;
    }
    length = std::min(work.length(), capacity);
    for (std::size_t i = 0; i < length; ++i) data[i] = work[i];
}
