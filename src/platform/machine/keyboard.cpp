#include "platform/machine/keyboard.h"


namespace platform {

void KeyboardBuffer::push(std::uint8_t ch, std::uint8_t scan) {
    if (count_ >= CAPACITY) return;
    keys_[(first_ + count_) % CAPACITY] = KeyEvent{ch, scan};
    ++count_;
}

void KeyboardBuffer::pushText(const char* text) {
    if (!text) return;
    for (; *text; ++text) push(static_cast<std::uint8_t>(*text));
}

KeyEvent KeyboardBuffer::pop() {
    if (count_ == 0) return KeyEvent{};
    const KeyEvent k = keys_[first_];
    first_ = (first_ + 1) % CAPACITY;
    --count_;
    return k;
}

namespace {
constinit KeyboardBuffer buffer;
}

KeyboardBuffer& keyboard() { return buffer; }

}  // namespace platform
