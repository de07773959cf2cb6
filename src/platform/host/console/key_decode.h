// The sysop's terminal keys as the BIOS keyboard service hands them out: (character,
// scan code) pairs. ncurses reports keypad keys as its own key codes and everything
// else as bytes; Alt comes as ESC in front of the key. Pure functions and a small
// byte-at-a-time decoder, so no terminal is needed to test them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/machine/keyboard.h"

namespace platform {

// One key of the PC keyboard: the pair the BIOS gives for it alone, with Shift,
// with Ctrl and with Alt ({0, 0}: none the terminal can report), and the ncurses
// key code a terminal reports for each (0: none, the key comes as a byte).
struct KeyRow {
    const char* name;
    KeyEvent plain, shift, ctrl, alt;
    int cursesPlain = 0, cursesShift = 0, cursesCtrl = 0, cursesAlt = 0;
};

std::span<const KeyRow> keyTable();

// An ncurses key code (KEY_F(1), KEY_HOME, ...): its pair, or none.
std::optional<KeyEvent> decodeCursesKey(int code);
// A byte typed alone (0-7Fh).
std::optional<KeyEvent> decodeByte(std::uint8_t b);
// A byte or an ncurses key code with Alt held: the Alt pair, or none when the key
// has no Alt form.
std::optional<KeyEvent> decodeAlt(int input);

// Turns getch() results into pairs. ESC waits for what follows: a letter makes an
// Alt key, '[' or 'O' an escape sequence ncurses did not know (dropped); nothing
// within ESC_TIMEOUT_MICROS makes the Esc key. UTF-8 characters become the PC
// character they show, when the set has it.
class KeyDecoder {
public:
    static constexpr std::int64_t ESC_TIMEOUT_MICROS = 30'000;
    static constexpr int MAX_SEQUENCE = 32;  // bytes of an unknown sequence before it is given up

    // The keys one input completes (at most two: a held ESC and the key after it).
    struct Keys {
        std::array<KeyEvent, 2> key{};
        int count = 0;
        void add(KeyEvent k) { key[count++] = k; }
        const KeyEvent* begin() const { return key.data(); }
        const KeyEvent* end() const { return key.data() + count; }
    };

    // One getch() result: a byte 0-FFh or an ncurses key code.
    Keys feed(int input, std::int64_t nowMicros);
    // Ends a prefix that has waited ESC_TIMEOUT_MICROS since its last byte.
    Keys expire(std::int64_t nowMicros);
    bool pending() const { return state_ != State::Ground; }
    void reset();

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, Utf8 };
    void ground(int input, Keys& out);
    void addByte(std::uint8_t b, Keys& out);
    void addCurses(int code, Keys& out);

    State state_ = State::Ground;
    std::int64_t lastInput_ = 0;
    int sequenceLength_ = 0;
    char32_t codePoint_ = 0;
    int continuationLeft_ = 0;
    char32_t minimumCodePoint_ = 0;
};

}  // namespace platform
