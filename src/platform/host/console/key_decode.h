// The sysop's terminal keys as the BIOS keyboard service hands them out: (character,
// scan code) pairs. ncurses reports the keys its terminfo entry lists as its own key
// codes and everything else as bytes; Alt comes as ESC in front of the key. Pure
// functions and a small byte-at-a-time decoder, so no terminal is needed to test them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/host/utf8.h"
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

// The terminal families, where they read the same bytes as different keys. TERM
// names the family; an unknown TERM is taken for the xterm family, the most common.
enum class KeyDialect : std::uint8_t {
    Xterm,  // xterm and its followers: screen, tmux, VTE, konsole, st, ...
    Rxvt,   // rxvt and PuTTY: Shift-F1..F10 send the VT220's F11..F20
    Linux,  // the Linux console: Shift-F1..F8 send F13..F20
};
KeyDialect keyDialectFor(std::string_view term);
constexpr std::uint8_t dialectBit(KeyDialect d) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(d)); }

// One escape sequence a terminal sends for a key: the bytes after ESC, the pair,
// and the dialects that read it so (one bit each).
struct SequenceRow {
    const char* form;
    KeyEvent key;
    std::uint8_t dialects;
};

std::span<const SequenceRow> sequenceTable();

// An ncurses key code (KEY_F(1), KEY_HOME, ...) as the dialect's terminfo entries
// number the function keys: its pair, or none.
std::optional<KeyEvent> decodeCursesKey(int code, KeyDialect dialect = KeyDialect::Xterm);
// A byte typed alone (0-7Fh).
std::optional<KeyEvent> decodeByte(std::uint8_t b);
// A byte or an ncurses key code with Alt held: the Alt pair, or none when the key
// has no Alt form.
std::optional<KeyEvent> decodeAlt(int input, KeyDialect dialect = KeyDialect::Xterm);

// Turns getch() results into pairs. ESC waits for what follows: a letter makes an
// Alt key, '[' or 'O' an escape sequence ncurses did not know, looked up in the
// sequence table (one it does not hold is dropped whole); nothing within
// ESC_TIMEOUT_MICROS makes the Esc key. UTF-8 characters become the PC character
// they show, when the set has it.
class KeyDecoder {
public:
    static constexpr std::int64_t ESC_TIMEOUT_MICROS = 30'000;
    // Bytes of a sequence kept to look it up; a longer one cannot be a key and is
    // dropped through its final byte.
    static constexpr int MAX_SEQUENCE = 32;

    explicit KeyDecoder(KeyDialect dialect = KeyDialect::Xterm) : dialect_(dialect) {}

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
    // While pending(): when expire() ends the prefix.
    std::int64_t expiresAt() const { return lastInput_ + ESC_TIMEOUT_MICROS; }
    void reset();

private:
    // Sequence: the bytes after ESC so far are kept; Overlong: past MAX_SEQUENCE,
    // waiting for the final byte to drop it.
    enum class State : std::uint8_t { Ground, Escape, Sequence, Overlong, Utf8 };
    void ground(int input, Keys& out);
    void sequenceByte(std::uint8_t b, Keys& out);
    void abandonSequence(Keys& out);
    void addByte(std::uint8_t b, Keys& out);
    void addCurses(int code, Keys& out);
    void utf8Byte(std::uint8_t b, Keys& out);

    KeyDialect dialect_;
    State state_ = State::Ground;
    std::int64_t lastInput_ = 0;
    std::array<char, MAX_SEQUENCE> form_{};
    int formLength_ = 0;
    Utf8Decoder utf8_;
};

}  // namespace platform
