#include "util/flag_set.h"

namespace {

constexpr int FLAG_COUNT = 40;

}  // namespace

bool flagIsSet(FlagSet40 set, int flag) {
    if (flag < 0 || flag >= FLAG_COUNT) return false;
    return (set.bytes[flag / 8] >> (flag % 8)) & 1;
}

void setFlag(FlagSet40& set, int flag) {
    if (flag < 0 || flag >= FLAG_COUNT) return;
    set.bytes[flag / 8] = static_cast<std::uint8_t>(set.bytes[flag / 8] | (1u << (flag % 8)));
}
