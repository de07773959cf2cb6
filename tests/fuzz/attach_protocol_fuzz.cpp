// The attach protocol, both ways. The first byte picks what the rest is:
//  - bytes a door sends, read by an attached sysop's parser and applied to his screen;
//  - bytes a sysop sends, read by the door's parser;
//  - two screens, drawn by runs the bytes describe, each sent as changes from the
//    one before and applied on the sysop's side.
// A parser completes only messages of the shapes its direction knows, stays invalid
// once it says so, and reads every message the door makes; the screen a sysop
// builds from the changes is the door's, cell for cell, cursor too.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/host/console/attach_protocol.h"

namespace {

namespace attach = platform::attach;
using attach::Direction;
using attach::Parser;
using platform::SCREEN_COLUMNS;
using platform::SCREEN_ROWS;

enum Mode { DOOR_BYTES, SYSOP_BYTES, SCREEN_CHANGES, MODES };

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "attach protocol: %s\n", what);
    std::abort();
}

// The payload lengths the protocol gives each message, restated here so that a
// change to the parser's own table cannot move both sides at once.
struct Allowed {
    std::uint8_t type;
    Direction direction;
    std::size_t least, most;
};
constexpr std::size_t RUN_HEADER = 3;
constexpr std::size_t CELL = 2;
constexpr Allowed ALLOWED[] = {
    {attach::MSG_HELLO, Direction::FromDoor, 3, 3},
    {attach::MSG_CELLS, Direction::FromDoor, RUN_HEADER + CELL, RUN_HEADER + SCREEN_COLUMNS * CELL},
    {attach::MSG_FILL, Direction::FromDoor, RUN_HEADER + CELL, RUN_HEADER + CELL},
    {attach::MSG_CURSOR, Direction::FromDoor, 2, 2},
    {attach::MSG_BELL, Direction::FromDoor, 0, 0},
    {attach::MSG_LEND_TERMINAL, Direction::FromDoor, 0, 0},
    {attach::MSG_TERMINAL_BACK, Direction::FromDoor, 0, 0},
    {attach::MSG_KEY, Direction::FromSysop, 2, 2},
    {attach::MSG_DETACH, Direction::FromSysop, 0, 0},
    {attach::MSG_TERMINAL, Direction::FromSysop, 0, 0},
    {attach::MSG_NO_TERMINAL, Direction::FromSysop, 0, 0},
};

void requireAllowed(const attach::Message& m, Direction direction) {
    const Allowed* shape = nullptr;
    for (const Allowed& a : ALLOWED)
        if (a.type == m.type && a.direction == direction) shape = &a;
    require(shape != nullptr, "completed a message its direction does not know");
    require(m.length >= shape->least && m.length <= shape->most, "completed a message of a length its type cannot have");
    const std::uint8_t* p = m.payload.data();
    switch (m.type) {
    case attach::MSG_CELLS:
        require((m.length - RUN_HEADER) % CELL == 0 && p[2] == (m.length - RUN_HEADER) / CELL,
                "completed a run whose count is not its cells");
        [[fallthrough]];
    case attach::MSG_FILL:
        require(p[0] < SCREEN_ROWS && p[2] >= 1 && p[1] + p[2] <= SCREEN_COLUMNS, "completed a run off the screen");
        break;
    case attach::MSG_CURSOR:
        require(p[0] < SCREEN_ROWS && p[1] < SCREEN_COLUMNS, "completed a cursor off the screen");
        break;
    default:
        break;
    }
}

// Reads a stream as one side's parser does; the door's messages are applied to a screen.
void readStream(std::string_view bytes, Direction direction) {
    Parser parser(direction);
    auto screen = std::make_unique<platform::ScreenModel>();
    bool invalid = false;
    for (char c : bytes) {
        const Parser::Result r = parser.feed(static_cast<std::uint8_t>(c));
        if (invalid) {
            require(r == Parser::Result::Invalid, "a byte after the stream went invalid was read");
            continue;
        }
        if (r == Parser::Result::Invalid) {
            invalid = true;
            require(parser.invalid(), "Invalid returned while the parser says it is valid");
            continue;
        }
        require(!parser.invalid(), "the parser says it is invalid but went on");
        if (r != Parser::Result::Complete) continue;
        requireAllowed(parser.message(), direction);
        if (direction == Direction::FromDoor) attach::applyToScreen(parser.message(), *screen);
    }
}

// Draws on a screen as the input says, a step at a time: a run of one cell within
// a row, a cursor move, or a scroll of a rectangle (the door's screen scrolls by
// renumbering rows, which the changes must see through).
void draw(fuzz::Input& in, platform::ScreenModel& screen, std::size_t steps) {
    enum Step { RUN, CURSOR, SCROLL, STEPS };
    for (std::size_t i = 0; i < steps; ++i) {
        const int step = in.take() % STEPS;
        const int row = in.take() % SCREEN_ROWS;
        const int column = in.take() % SCREEN_COLUMNS;
        if (step == CURSOR) {
            screen.setCursor(row, column);
        } else if (step == SCROLL) {
            const int lines = in.take() % (SCREEN_ROWS + 1);
            const int bottom = in.take() % SCREEN_ROWS;
            const int right = in.take() % SCREEN_COLUMNS;
            screen.scrollUp(lines, row, column, bottom, right, in.take());
        } else {
            const int count = 1 + in.take() % (SCREEN_COLUMNS - column);
            const platform::Cell cell{in.take(), in.take()};
            for (int c = column; c < column + count; ++c) screen.at(row, c) = cell;
        }
    }
}

bool sameScreen(const platform::ScreenModel& a, const platform::ScreenModel& b) {
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c)
            if (!(a.at(r, c) == b.at(r, c))) return false;
    return a.cursorRow() == b.cursorRow() && a.cursorCol() == b.cursorCol();
}

// The changes go through the sysop's parser, whole, and onto his screen.
void sendAndApply(const std::string& changes, platform::ScreenModel& sysop) {
    Parser parser(Direction::FromDoor);
    Parser::Result last = Parser::Result::Complete;
    for (char c : changes) {
        last = parser.feed(static_cast<std::uint8_t>(c));
        require(last != Parser::Result::Invalid, "the door's own changes were refused");
        if (last != Parser::Result::Complete) continue;
        requireAllowed(parser.message(), Direction::FromDoor);
        require(attach::applyToScreen(parser.message(), sysop), "a change that is not about the screen");
    }
    require(last == Parser::Result::Complete, "the changes end inside a message");
}

void screenChanges(fuzz::Input& in) {
    constexpr std::size_t MOST_STEPS = 64;
    auto door = std::make_unique<platform::ScreenModel>();
    auto sysop = std::make_unique<platform::ScreenModel>();
    auto image = std::make_unique<attach::ScreenImage>();
    // The sysop's screen holds something else before the first snapshot: all of it is redrawn.
    draw(in, *sysop, in.take() % MOST_STEPS);
    draw(in, *door, in.take() % MOST_STEPS);
    std::string changes;
    attach::appendChanges(changes, *image, *door);
    sendAndApply(changes, *sysop);
    require(sameScreen(*door, *sysop), "the first snapshot does not make the door's screen");

    // Then screen after screen, each sent as what changed since the last.
    constexpr int MOST_ROUNDS = 16;
    for (int round = 0; round < MOST_ROUNDS && in.left() > 0; ++round) {
        draw(in, *door, in.take() % MOST_STEPS);
        changes.clear();
        attach::appendChanges(changes, *image, *door);
        sendAndApply(changes, *sysop);
        require(sameScreen(*door, *sysop), "the changes do not make the door's screen");
        changes.clear();
        attach::appendChanges(changes, *image, *door);
        require(changes.empty(), "changes sent for a screen that did not change");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    switch (in.take() % MODES) {
    case DOOR_BYTES:
        readStream(in.rest(), Direction::FromDoor);
        break;
    case SYSOP_BYTES:
        readStream(in.rest(), Direction::FromSysop);
        break;
    case SCREEN_CHANGES:
        screenChanges(in);
        break;
    }
    return 0;
}
