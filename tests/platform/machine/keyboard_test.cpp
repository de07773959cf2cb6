#include "platform/machine/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyboardBuffer, KeysComeOutInOrderAndAFullBufferDropsTheRest) {
    platform::KeyboardBuffer keys;
    keys.pushText("ab");
    keys.push(0, 0x44);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.peek().ch, 'a');
    EXPECT_EQ(keys.pop().ch, 'a');
    EXPECT_EQ(keys.pop().ch, 'b');
    const platform::KeyEvent f10 = keys.pop();
    EXPECT_EQ(f10.ch, 0);
    EXPECT_EQ(f10.scan, 0x44);
    EXPECT_FALSE(keys.available());

    for (std::size_t i = 0; i < platform::KeyboardBuffer::CAPACITY + 10; ++i)
        keys.push(static_cast<std::uint8_t>('0' + i % 10));
    EXPECT_EQ(keys.size(), platform::KeyboardBuffer::CAPACITY);
    EXPECT_EQ(keys.pop().ch, '0');
    // The room one key left is taken at the far end, past the buffer's wrap.
    keys.push('x');
    keys.push('y');
    EXPECT_EQ(keys.size(), platform::KeyboardBuffer::CAPACITY);
    std::string order;
    while (keys.available()) order += static_cast<char>(keys.pop().ch);
    std::string expected;
    for (std::size_t i = 1; i < platform::KeyboardBuffer::CAPACITY; ++i) expected += static_cast<char>('0' + i % 10);
    EXPECT_EQ(order, expected + "x");
    keys.pushText("q");
    keys.clear();
    EXPECT_FALSE(keys.available());
    EXPECT_EQ(keys.pop().ch, 0);
}

}  // namespace
