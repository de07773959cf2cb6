// Sixteen bytes looked at together: scans of text for the few bytes that end a run
// (a line's end, a control code) without a test and a guessed branch per byte.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

constexpr int LANE_COUNT = 16;
using ByteLanes = std::uint8_t __attribute__((vector_size(LANE_COUNT)));

inline ByteLanes splatLanes(std::uint8_t b) { return ByteLanes{} + b; }

inline ByteLanes loadLanes(const void* p) {
    ByteLanes b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

// Of 16 lanes that are each all ones or all zeros (what comparing lanes gives),
// which are ones: one bit each, the first lane lowest.
template <class Lanes>
unsigned laneMask(Lanes lanes) {
    static_assert(sizeof(Lanes) == LANE_COUNT);
#if defined(__SSE2__)
    __m128i v;
    std::memcpy(&v, &lanes, sizeof v);
    return static_cast<unsigned>(_mm_movemask_epi8(v));
#else
    std::uint8_t bytes[LANE_COUNT];
    std::memcpy(bytes, &lanes, sizeof bytes);
    unsigned mask = 0;
    for (int i = 0; i < LANE_COUNT; ++i) mask |= unsigned{bytes[i] != 0} << i;
    return mask;
#endif
}

}  // namespace platform
