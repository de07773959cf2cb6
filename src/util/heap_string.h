// A text held on the heap behind one reference: length byte, characters, and a
// guard byte that repeats the length, so a stray write shows when it is released.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/pstring.h"

struct HeapString {
    std::uint8_t* block = nullptr;  // null: no text

    bool isNull() const { return block == nullptr; }
    // The text, empty for a null reference.
    std::string_view view() const;
    WorkString value() const { return WorkString(view()); }
};

void setHeapString(HeapString& s, std::string_view text);
void appendHeapString(HeapString& s, std::string_view text);
void releaseHeapString(HeapString& s);
