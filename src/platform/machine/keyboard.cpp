#include "platform/machine/keyboard.h"
#include "platform/machine/wake_path.h"


namespace platform {

void KeyboardBuffer::push(std::uint8_t ch, std::uint8_t scan) {
    if (keys_.size() >= CAPACITY) return;
    keys_.push_back(KeyEvent{ch, scan});
}

void KeyboardBuffer::pushText(const char* text) {
    if (!text) return;
    for (; *text; ++text) push(static_cast<std::uint8_t>(*text));
}

KeyEvent KeyboardBuffer::pop() {
    if (keys_.empty()) return KeyEvent{};
    KeyEvent k = keys_.front();
    keys_.pop_front();
    return k;
}

WAKE_PATH KeyboardBuffer& keyboard() {
    static KeyboardBuffer buffer;
    return buffer;
}

}  // namespace platform
