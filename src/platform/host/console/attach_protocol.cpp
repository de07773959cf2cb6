/*
 * Turns screen contents, keys and terminal loans into the byte messages of the console socket, and
 * reads them back. The sending side compares the screen with what the sysop last got, splits the
 * differences into runs and fills, and appends them to a string the caller sends. The receiving
 * side feeds bytes one by one through a state machine that checks type, length and coordinates.
 * Applying a message to a screen does no checks of its own, so it relies on the message having
 * passed the parser.
 */
#include "platform/host/console/attach_protocol.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform::attach {

namespace {

// The payload lengths each type may have: exactly `least` unless `most` is larger.
struct Shape {
    std::uint8_t type;
    Direction direction;
    std::size_t least, most;
};

constexpr std::size_t HELLO_BYTES = 3;
constexpr std::size_t FILL_BYTES = RUN_HEADER_BYTES + CELL_BYTES;
constexpr std::size_t CURSOR_BYTES = 2;
constexpr std::size_t KEY_BYTES = 2;

// The smallest cells message is 5 bytes, one cell after the row, column and count; the largest is
// MAX_PAYLOAD. No `most` exceeds MAX_PAYLOAD, and that is what keeps the parser's payload writes
// inside its array.
constexpr Shape SHAPES[] = {
    {MSG_HELLO, Direction::FromDoor, HELLO_BYTES, HELLO_BYTES},
    {MSG_CELLS, Direction::FromDoor, RUN_HEADER_BYTES + CELL_BYTES, MAX_PAYLOAD},
    {MSG_FILL, Direction::FromDoor, FILL_BYTES, FILL_BYTES},
    {MSG_CURSOR, Direction::FromDoor, CURSOR_BYTES, CURSOR_BYTES},
    {MSG_BELL, Direction::FromDoor, 0, 0},
    {MSG_LEND_TERMINAL, Direction::FromDoor, 0, 0},
    {MSG_TERMINAL_BACK, Direction::FromDoor, 0, 0},
    {MSG_KEY, Direction::FromSysop, KEY_BYTES, KEY_BYTES},
    {MSG_DETACH, Direction::FromSysop, 0, 0},
    {MSG_TERMINAL, Direction::FromSysop, 0, 0},
    {MSG_NO_TERMINAL, Direction::FromSysop, 0, 0},
};

// Null also for a type that exists only in the other direction, such as a key coming from the
// door.
const Shape* shapeOf(std::uint8_t type, Direction direction) {
    for (const Shape& s : SHAPES)
        if (s.type == type && s.direction == direction) return &s;
    return nullptr;
}

// A run of `count` cells from (row, column) lies on the screen, within one row.
bool runFits(std::uint8_t row, std::uint8_t column, std::size_t count) {
    // With 80 columns, column 78 takes a count of 2 but not 3. The sum is done in size_t, so two
    // large bytes cannot wrap round.
    return row < SCREEN_ROWS && count >= 1 && column + count <= SCREEN_COLUMNS;
}

// Repeats of one cell worth a fill rather than cells: a fill costs a header more.
constexpr int FILL_AT_LEAST = 4;
// Unchanged cells between two changes that one run carries rather than two runs.
constexpr int GAP_CARRIED = 2;

// `count` may be at most SCREEN_COLUMNS, which fills the payload exactly.
void appendRun(std::string& out, int row, int column, const Cell* cells, int count) {
    std::array<std::uint8_t, MAX_PAYLOAD> payload{};
    payload[0] = static_cast<std::uint8_t>(row);
    payload[1] = static_cast<std::uint8_t>(column);
    payload[2] = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        payload[RUN_HEADER_BYTES + i * CELL_BYTES] = cells[i].ch;
        payload[RUN_HEADER_BYTES + i * CELL_BYTES + 1] = cells[i].attr;
    }
    appendMessage(out, MSG_CELLS, std::span(payload.data(), RUN_HEADER_BYTES + count * CELL_BYTES));
}

void appendFill(std::string& out, int row, int column, Cell cell, int count) {
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                                    static_cast<std::uint8_t>(count), cell.ch, cell.attr};
    appendMessage(out, MSG_FILL, payload);
}

// Columns from..to (inclusive) of one row go out as fills and runs.
void appendSpan(std::string& out, int row, int from, int to, const std::array<Cell, SCREEN_COLUMNS>& line) {
    int runStart = from;
    int c = from;
    while (c <= to) {
        int same = 1;
        while (c + same <= to && line[c + same] == line[c]) ++same;
        if (same < FILL_AT_LEAST) {
            // Too short for a fill: the cells stay in the open run, as runStart does not move.
            c += same;
            continue;
        }
        // For the span ABxxxxxCD this sends AB as a run, the five x as one fill, and CD as a run
        // after the loop. The pending run goes first, so messages leave in column order.
        if (runStart < c) appendRun(out, row, runStart, &line[runStart], c - runStart);
        appendFill(out, row, c, line[c], same);
        c += same;
        runStart = c;
    }
    // Skipped when a fill reached the end of the span, since runStart is then to + 1.
    if (runStart <= to) appendRun(out, row, runStart, &line[runStart], to - runStart + 1);
}

}  // namespace

Parser::Result Parser::finish() {
    // Ready for the next message's type byte, unless a check below breaks out and sets Invalid
    // instead.
    state_ = State::Type;
    const std::uint8_t* p = message_.payload.data();
    switch (message_.type) {
    case MSG_CELLS:
        // The subtraction cannot wrap, as feed() refused lengths under 5. The count byte must
        // agree with the length: 9 bytes hold 3 cells, so p[2] must be 3.
        if ((message_.length - RUN_HEADER_BYTES) % CELL_BYTES != 0 ||
            p[2] != (message_.length - RUN_HEADER_BYTES) / CELL_BYTES || !runFits(p[0], p[1], p[2]))
            break;
        return Result::Complete;
    case MSG_FILL:
        if (!runFits(p[0], p[1], p[2])) break;
        return Result::Complete;
    case MSG_CURSOR:
        if (p[0] >= SCREEN_ROWS || p[1] >= SCREEN_COLUMNS) break;
        return Result::Complete;
    default:
        return Result::Complete;
    }
    state_ = State::Invalid;
    return Result::Invalid;
}

Parser::Result Parser::feed(std::uint8_t byte) {
    switch (state_) {
    case State::Type:
        // Each break in this switch leads to the Invalid state at the end, which no later byte
        // leaves.
        if (!shapeOf(byte, direction_)) break;
        message_.type = byte;
        state_ = State::Length;
        return Result::Pending;
    case State::Length: {
        const Shape* s = shapeOf(message_.type, direction_);
        if (byte < s->least || byte > s->most) break;
        message_.length = byte;
        filled_ = 0;
        // No payload byte will follow to complete the message, so it is complete now.
        if (byte == 0) return finish();
        state_ = State::Payload;
        return Result::Pending;
    }
    case State::Payload:
        // Bytes past the message's length may be left over from an earlier one; only the first
        // `length` count.
        message_.payload[filled_++] = byte;
        return filled_ == message_.length ? finish() : Result::Pending;
    case State::Invalid:
        return Result::Invalid;
    }
    state_ = State::Invalid;
    return Result::Invalid;
}

// The payload must fit the one length byte, as its size is cast without a check.
void appendMessage(std::string& out, std::uint8_t type, std::span<const std::uint8_t> payload) {
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(payload.size()));
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
}

void appendHello(std::string& out) {
    // The parser checks only the length of a hello; comparing its values is left to the reader.
    const std::uint8_t payload[] = {PROTOCOL_VERSION, SCREEN_ROWS, SCREEN_COLUMNS};
    appendMessage(out, MSG_HELLO, payload);
}

void appendKey(std::string& out, KeyEvent key) {
    const std::uint8_t payload[] = {key.ch, key.scan};
    appendMessage(out, MSG_KEY, payload);
}

void appendChanges(std::string& out, ScreenImage& shown, const ScreenModel& screen) {
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        auto& was = shown.cells[r];
        std::array<Cell, SCREEN_COLUMNS> line;
        for (int c = 0; c < SCREEN_COLUMNS; ++c) line[c] = screen.at(r, c);
        int c = 0;
        while (c < SCREEN_COLUMNS) {
            // Until an image is valid its cells mean nothing, so every cell counts as changed and
            // each row goes out as one span.
            if (shown.valid && line[c] == was[c]) {
                ++c;
                continue;
            }
            // A span of changes, carrying short gaps of unchanged cells along.
            int end = c;
            // Changes at columns 10 and 13 share a span, carrying 11 and 12 along; changes at 10
            // and 14 make two. Each change found moves `end`, so the gap is measured from the
            // latest one.
            for (int next = c + 1; next < SCREEN_COLUMNS && next - end <= GAP_CARRIED + 1; ++next)
                if (!shown.valid || !(line[next] == was[next])) end = next;
            appendSpan(out, r, c, end, line);
            c = end + 1;
        }
        was = line;
    }
    if (!shown.valid || shown.cursorRow != screen.cursorRow() || shown.cursorCol != screen.cursorCol()) {
        const std::uint8_t payload[] = {static_cast<std::uint8_t>(screen.cursorRow()),
                                        static_cast<std::uint8_t>(screen.cursorCol())};
        appendMessage(out, MSG_CURSOR, payload);
        shown.cursorRow = screen.cursorRow();
        shown.cursorCol = screen.cursorCol();
    }
    // Set last, because both the row loop and the cursor test above still need the old value.
    shown.valid = true;
}

// Row, column and count are used as they come, so pass only messages the parser reported Complete.
bool applyToScreen(const Message& message, ScreenModel& screen) {
    const std::uint8_t* p = message.payload.data();
    switch (message.type) {
    case MSG_CELLS:
        for (int i = 0; i < p[2]; ++i)
            screen.at(p[0], p[1] + i) = Cell{p[RUN_HEADER_BYTES + i * CELL_BYTES], p[RUN_HEADER_BYTES + i * CELL_BYTES + 1]};
        screen.touch();
        return true;
    case MSG_FILL:
        for (int i = 0; i < p[2]; ++i) screen.at(p[0], p[1] + i) = Cell{p[3], p[4]};
        screen.touch();
        return true;
    case MSG_CURSOR:
        screen.setCursor(p[0], p[1]);
        return true;
    default:
        return false;
    }
}

bool sendTerminal(int socket, int input, int output) {
    std::string bytes;
    appendMessage(bytes, MSG_TERMINAL);
    const int fds[TERMINAL_DESCRIPTORS] = {input, output};
    // CMSG_SPACE counts the trailing padding the buffer needs, while cmsg_len below takes
    // CMSG_LEN, which leaves it out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec io{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t n;
    // A closed peer gives an error here rather than a SIGPIPE. An interrupted call sent nothing,
    // so it is repeated whole.
    while ((n = ::sendmsg(socket, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace platform::attach
