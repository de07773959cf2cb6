// Host paths: a fixed-capacity text like PString, but with the room the host gives
// a path (PATH_MAX less its terminator) rather than the 30, 64 or 128 characters DOS
// left. A path is only ever opened, joined or named in a message, never stored in a
// record, so nothing smaller constrains it. Assignments and appends cut at the
// capacity, as PString's do; nothing reports an overlong path.
//
// There is deliberately no operator+: PString concatenation works in 255 characters
// and would cut a path silently. A message that embeds a path builds it in the
// message's own PString, where the message's capacity cuts it.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/pstring.h"

class PathText {
public:
    static constexpr std::size_t capacity = PATH_MAX - 1;

    constexpr PathText() = default;
    constexpr PathText(const char* s) { assign(std::string_view(s)); }
    constexpr PathText(std::string_view s) { assign(s); }
    PathText(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    constexpr PathText(const PString<M>& s) { assign(s.view()); }

    constexpr PathText& operator=(std::string_view s) { assign(s); return *this; }
    constexpr PathText& operator=(const char* s) { assign(std::string_view(s)); return *this; }
    PathText& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
    template <std::size_t M>
    constexpr PathText& operator=(const PString<M>& s) { assign(s.view()); return *this; }

    // Copies forward, so a part of this path may be taken back into it.
    constexpr void assign(std::string_view s) {
        len_ = static_cast<std::uint16_t>(std::min(s.size(), capacity));
        for (std::size_t i = 0; i < len_; ++i) data_[i] = s[i];
    }

    constexpr std::size_t length() const { return len_; }
    constexpr std::size_t size() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr bool full() const { return len_ == capacity; }

    constexpr char operator[](std::size_t i) const { return data_[i]; }
    constexpr char& operator[](std::size_t i) { return data_[i]; }
    constexpr char first() const { return len_ ? data_[0] : '\0'; }
    constexpr char last() const { return len_ ? data_[len_ - 1] : '\0'; }

    constexpr std::string_view view() const { return std::string_view(data_.data(), len_); }
    std::string str() const { return std::string(data_.data(), len_); }
    constexpr operator std::string_view() const { return view(); }

    constexpr void clear() { len_ = 0; }
    // Shortens the path; a length above the current one is ignored.
    constexpr void truncate(std::size_t n) { if (n < len_) len_ = static_cast<std::uint16_t>(n); }
    // false (and no change) when the path is already full.
    constexpr bool push(char c) {
        if (len_ >= capacity) return false;
        data_[len_++] = c;
        return true;
    }
    constexpr void append(std::string_view s) {
        for (char c : s) if (!push(c)) break;
    }
    constexpr void popBack() { if (len_) --len_; }

    template <std::size_t M>
    constexpr bool operator==(const PString<M>& o) const { return view() == o.view(); }
    constexpr bool operator==(std::string_view s) const { return view() == s; }
    constexpr bool operator==(const char* s) const { return view() == std::string_view(s); }
    bool operator==(const std::string& s) const { return view() == std::string_view(s); }

    constexpr PathText& operator+=(std::string_view s) { append(s); return *this; }
    constexpr PathText& operator+=(char c) { push(c); return *this; }

private:
    static_assert(PATH_MAX - 1 <= UINT16_MAX, "a path's length is kept in 16 bits");
    std::uint16_t len_ = 0;
    std::array<char, capacity> data_{};
};
