// Fixed-capacity texts: a length and at most N bytes of the PC character set.
// Every assignment, append and concatenation cuts at the capacity; nothing reports
// an overlong text. Positions in code are 0-based.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class PString {
    static_assert(N >= 1 && N <= 255, "a PString holds 1 to 255 characters");

public:
    static constexpr std::size_t capacity = N;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    constexpr PString() = default;
    constexpr PString(const char* s) { assign(std::string_view(s)); }
    constexpr PString(std::string_view s) { assign(s); }
    PString(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    constexpr PString(const PString<M>& other) { assign(other.view()); }

    // One character, as Pascal lets a char stand for a one-character string.
    static constexpr PString ofChar(char c) {
        PString p;
        p.push(c);
        return p;
    }

    constexpr PString& operator=(std::string_view s) { assign(s); return *this; }
    constexpr PString& operator=(const char* s) { assign(std::string_view(s)); return *this; }
    PString& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
    template <std::size_t M>
    constexpr PString& operator=(const PString<M>& other) {
        if (static_cast<const void*>(&other) != static_cast<const void*>(this)) assign(other.view());
        return *this;
    }

    constexpr void assign(std::string_view s) {
        len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
        for (std::size_t i = 0; i < len_; ++i) data_[i] = s[i];
    }

    constexpr std::size_t length() const { return len_; }
    constexpr std::size_t size() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr bool full() const { return len_ == N; }

    constexpr char operator[](std::size_t i) const { return data_[i]; }
    constexpr char& operator[](std::size_t i) { return data_[i]; }
    // The byte value at i, for comparisons against codes above 127.
    constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }
    constexpr char first() const { return len_ ? data_[0] : '\0'; }
    constexpr char last() const { return len_ ? data_[len_ - 1] : '\0'; }

    constexpr std::string_view view() const {
        if (len_ > N) __builtin_unreachable();  // lets the compiler see the bound of every copy
        return std::string_view(data_.data(), len_);
    }
    std::string str() const { return std::string(data_.data(), len_); }
    constexpr const char* data() const { return data_.data(); }
    constexpr operator std::string_view() const { return view(); }

    constexpr void clear() { len_ = 0; }
    // Shortens the text; a length above the current one is ignored.
    constexpr void truncate(std::size_t n) { if (n < len_) len_ = static_cast<std::uint8_t>(n); }
    // false (and no change) when the text is already full.
    constexpr bool push(char c) {
        if (len_ >= N) return false;
        data_[len_++] = c;
        return true;
    }
    constexpr void append(std::string_view s) {
        if (len_ >= N) return;
        const std::size_t n = std::min(s.size(), N - len_);
        std::copy_n(s.data(), n, data_.begin() + len_);
        len_ = static_cast<std::uint8_t>(len_ + n);
    }
    constexpr void popBack() { if (len_) --len_; }
    constexpr void erase(std::size_t pos, std::size_t count = npos) {
        if (pos >= len_) return;
        std::size_t n = std::min(count, len_ - pos);
        for (std::size_t i = pos; i + n < len_; ++i) data_[i] = data_[i + n];
        len_ = static_cast<std::uint8_t>(len_ - n);
    }
    constexpr std::size_t find(std::string_view needle, std::size_t from = 0) const {
        return view().find(needle, from);
    }
    constexpr PString substr(std::size_t pos, std::size_t count = npos) const {
        if (pos >= len_) return PString();
        return PString(view().substr(pos, count));
    }
    constexpr bool startsWith(std::string_view s) const { return view().substr(0, s.size()) == s; }

    template <std::size_t M>
    constexpr bool operator==(const PString<M>& o) const { return view() == o.view(); }
    constexpr bool operator==(std::string_view s) const { return view() == s; }
    constexpr bool operator==(const char* s) const { return view() == std::string_view(s); }

    constexpr PString& operator+=(std::string_view s) { append(s); return *this; }
    constexpr PString& operator+=(char c) { push(c); return *this; }
    template <std::size_t M>
    constexpr PString& operator+=(const PString<M>& o) { append(o.view()); return *this; }

private:
    std::uint8_t len_ = 0;
    std::array<char, N> data_{};
};

// Concatenation works in a 255-character text, as every string expression does.
using WorkString = PString<255>;

template <std::size_t A, std::size_t B>
constexpr WorkString operator+(const PString<A>& a, const PString<B>& b) {
    WorkString r(a.view());
    r.append(b.view());
    return r;
}
template <std::size_t A>
constexpr WorkString operator+(const PString<A>& a, std::string_view b) {
    WorkString r(a.view());
    r.append(b);
    return r;
}
template <std::size_t A>
constexpr WorkString operator+(const PString<A>& a, const char* b) { return a + std::string_view(b); }
template <std::size_t A>
constexpr WorkString operator+(std::string_view a, const PString<A>& b) {
    WorkString r(a);
    r.append(b.view());
    return r;
}
template <std::size_t A>
constexpr WorkString operator+(const char* a, const PString<A>& b) { return std::string_view(a) + b; }
template <std::size_t A>
constexpr WorkString operator+(const PString<A>& a, char c) {
    WorkString r(a.view());
    r.push(c);
    return r;
}
