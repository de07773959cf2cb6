// What a door and an attached sysop say to each other over the console socket:
// messages of a type byte, a length byte and at most that many payload bytes. The
// door sends its 80x25 cells (a snapshot on attach, then only what changed), the
// cursor and the bell; the sysop sends keys as the PC keyboard buffer holds them.
// For the DOS shell the door asks for the sysop's terminal, which comes back as
// descriptors beside a TERMINAL message (SCM_RIGHTS), and says when it is done.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"

namespace platform::attach {

constexpr std::uint8_t PROTOCOL_VERSION = 1;

// From the door.
constexpr std::uint8_t MSG_HELLO = 'H';          // version, rows, columns: the first message
constexpr std::uint8_t MSG_CELLS = 'C';          // row, column, count, count x (character, attribute)
constexpr std::uint8_t MSG_FILL = 'F';           // row, column, count, character, attribute
constexpr std::uint8_t MSG_CURSOR = 'P';         // row, column
constexpr std::uint8_t MSG_BELL = 'B';           // nothing
constexpr std::uint8_t MSG_LEND_TERMINAL = 'L';  // nothing: the shell wants the sysop's terminal
constexpr std::uint8_t MSG_TERMINAL_BACK = 'R';  // nothing: the shell has ended
// From the sysop.
constexpr std::uint8_t MSG_KEY = 'K';          // character, scan code
constexpr std::uint8_t MSG_DETACH = 'D';       // nothing
constexpr std::uint8_t MSG_TERMINAL = 'T';     // nothing; input and output descriptors beside it
constexpr std::uint8_t MSG_NO_TERMINAL = 'N';  // nothing: the terminal cannot be lent

constexpr std::size_t HEADER_BYTES = 2;
constexpr std::size_t RUN_HEADER_BYTES = 3;  // row, column, count
constexpr std::size_t CELL_BYTES = 2;
constexpr std::size_t MAX_PAYLOAD = RUN_HEADER_BYTES + SCREEN_COLUMNS * CELL_BYTES;
static_assert(MAX_PAYLOAD <= UINT8_MAX, "a run of a whole row fits the length byte");
constexpr std::size_t MAX_MESSAGE = HEADER_BYTES + MAX_PAYLOAD;
// Descriptors a TERMINAL message carries: the terminal's input and output.
constexpr int TERMINAL_DESCRIPTORS = 2;

struct Message {
    std::uint8_t type = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, MAX_PAYLOAD> payload{};
};

// Who is listening decides which messages are known.
enum class Direction : std::uint8_t { FromDoor, FromSysop };

// Byte at a time. A type the direction does not know, a length that type cannot
// have, or a payload that does not hold together (a run past column 80) makes the
// stream invalid for good: its peer is dropped.
class Parser {
public:
    enum class Result : std::uint8_t { Pending, Complete, Invalid };

    explicit Parser(Direction direction) : direction_(direction) {}
    Result feed(std::uint8_t byte);
    // The message that Complete announced; valid until the next feed.
    const Message& message() const { return message_; }
    bool invalid() const { return state_ == State::Invalid; }

private:
    enum class State : std::uint8_t { Type, Length, Payload, Invalid };
    Result finish();

    Direction direction_;
    State state_ = State::Type;
    Message message_;
    std::size_t filled_ = 0;
};

// Appends one message to `out`.
void appendMessage(std::string& out, std::uint8_t type, std::span<const std::uint8_t> payload = {});
void appendHello(std::string& out);
void appendKey(std::string& out, KeyEvent key);
// Sends a TERMINAL message with the terminal's input and output descriptors beside
// it (SCM_RIGHTS), in one call so the descriptors go with its first byte. True when
// the whole message went.
bool sendTerminal(int socket, int input, int output);

// What a sysop last got of the screen, and how to bring it up to date.
struct ScreenImage {
    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> cells{};
    int cursorRow = 0, cursorCol = 0;
    bool valid = false;  // false: nothing shown yet, every cell goes out
};

// The messages that turn `shown` into `screen` (runs of changed cells, repeated
// cells as fills, the cursor when it moved), appended to `out`; `shown` is then
// `screen`. Nothing when nothing changed.
void appendChanges(std::string& out, ScreenImage& shown, const ScreenModel& screen);

// A complete door message applied to a screen: cells and cursor. False for a
// message that is not about the screen.
bool applyToScreen(const Message& message, ScreenModel& screen);

}  // namespace platform::attach
