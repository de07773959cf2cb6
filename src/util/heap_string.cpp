#include "util/heap_string.h"

#include "platform/dos/runtime.h"
#include "platform/dos/standard_output.h"
#include "platform/dos/text_rec.h"
#include "util/text.h"

namespace {

// Block layout: the length byte, the characters, the guard byte.
constexpr std::size_t BLOCK_OVERHEAD = 2;

std::size_t guardIndex(const std::uint8_t* block) { return std::size_t{block[0]} + 1; }

}  // namespace

std::string_view HeapString::view() const {
    if (block == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(block + 1), block[0]);
}

void setHeapString(HeapString& s, std::string_view text) {
    // Copied first: the new text may be the old block's own characters.
    const WorkString value(text);
    releaseHeapString(s);
    const std::size_t length = value.length();
    auto* block = static_cast<std::uint8_t*>(platform::heapAlloc(length + BLOCK_OVERHEAD));
    block[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) block[i + 1] = value.byte(i);
    block[length + 1] = static_cast<std::uint8_t>(length);
    s.block = block;
}

void appendHeapString(HeapString& s, std::string_view text) {
    WorkString value(s.view());
    value.append(text.substr(0, WorkString::capacity));
    setHeapString(s, value.view());
}

void releaseHeapString(HeapString& s) {
    if (s.block == nullptr) return;
    const std::uint8_t guard = s.block[guardIndex(s.block)];
    if (guard == s.block[0]) {
        platform::heapFree(s.block, std::size_t{s.block[0]} + BLOCK_OVERHEAD);
        s.block = nullptr;
        return;
    }
    // A stray write went past the text: say so on the console output (the run
    // time's standard output) and stop, freeing nothing.
    platform::TextRec& console = platform::standardOutput();
    platform::write(console, "\arelease: [");
    platform::write(console, s.view());
    platform::write(console, "] ");
    platform::write(console, intToStr(guard).view());
    platform::writeLine(console, "\a\a\a");
    platform::runError(platform::RTE_DIVISION_BY_ZERO);
}
