// The fields of one 400-byte USERS record by offset and width; bytes not named here
// are written back exactly as read.
#pragma once

#include "util/byte_fields.h"

namespace users {
// PCBoard's own name of the user, upper case; the door never reads it, the tools
// that make records write it.
constexpr TextField name{0, 25};
constexpr TextField city{25, 24};
constexpr TextField password{49, 12};
constexpr TextField dataPhone{61, 13};
constexpr TextField voicePhone{74, 13};
constexpr TextField lastDateOn{87, 6};
constexpr TextField lastTimeOn{93, 5};
constexpr ByteField securityLevel{107};
constexpr WordField timesOn{108};
constexpr ByteField pageLength{110};
constexpr WordField uploads{111};
constexpr WordField downloads{113};
constexpr TextField comment1{123, 30};
constexpr TextField comment2{153, 30};
constexpr WordField minutesToday{183};
constexpr TextField expirationDate{185, 6};
constexpr TextField conferenceFlags{193, 5};
constexpr TextField downloadBytes{208, 8};
constexpr TextField uploadBytes{216, 8};
constexpr ByteField lineEndPadding{393};
constexpr ByteField scratchNumber{394};
}  // namespace users
