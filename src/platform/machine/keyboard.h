// The keyboard buffer of (character, scan code) pairs as the BIOS keyboard service
// hands them out. The sysop's terminal fills it; tests fill it directly.
#pragma once

#include <cstdint>
#include <deque>

namespace platform {

// The character of a key that has only a scan code (F-keys, Alt-letters, cursor keys).
constexpr std::uint8_t EXTENDED_KEY = 0;

struct KeyEvent {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
};

class KeyboardBuffer {
public:
    static constexpr std::size_t CAPACITY = 64;  // keys beyond it are dropped, as a full BIOS buffer beeps them away

    void push(std::uint8_t ch, std::uint8_t scan = 0);
    void pushText(const char* text);  // ordinary characters, scan code 0
    bool available() const { return !keys_.empty(); }
    KeyEvent peek() const { return keys_.empty() ? KeyEvent{} : keys_.front(); }
    KeyEvent pop();
    void clear() { keys_.clear(); }
    std::size_t size() const { return keys_.size(); }

private:
    std::deque<KeyEvent> keys_;
};

KeyboardBuffer& keyboard();

}  // namespace platform
