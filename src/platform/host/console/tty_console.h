// The sysop's terminal through ncursesw: the 80x25 cells drawn as Unicode glyphs in
// the PC's colours, only what changed redrawn, and keys decoded into BIOS pairs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console/console.h"
#include "platform/host/console/key_decode.h"
#include "platform/host/idle.h"
#include "platform/machine/screen.h"

struct screen;  // ncurses' SCREEN

namespace platform {

// The colours ncurses is asked for to show one attribute byte (curses colour
// numbers; with 16 colours the bright ones are 8-15 instead of bold).
struct CellColours {
    short foreground = 0;
    short background = 0;
    bool bold = false;
    bool blink = false;
};
CellColours cellColours(std::uint8_t attr, bool sixteenColours);

// The text shown instead of the screen on a terminal too small for it.
std::string terminalTooSmallText(int columns, int rows);

class TtyConsole : public ConsoleBackend, private PollSource {
public:
    // Draws on outFd and reads keys from inFd, which must be a terminal; the
    // descriptors are duplicated, the caller keeps its own. nullptr and the reason
    // in `error` when the terminal cannot be driven. One console at a time.
    static std::unique_ptr<TtyConsole> open(int inFd, int outFd, std::string& error);
    // Why openSysopTerminal gave no console.
    enum class Refusal { None, Unusable, CarriesCaller };
    // The sysop's terminal: `device` when it names one, else stdin and stdout when
    // both are one and may be used, else /dev/tty. Never the device behind any of
    // `callerDescriptors`: the caller would see the sysop's screen. nullptr, with
    // the reason in `error` (for CarriesCaller the device's name) when not opened.
    static std::unique_ptr<TtyConsole> openSysopTerminal(const std::string& device, bool avoidStdio,
                                                         const std::vector<int>& callerDescriptors,
                                                         std::string& error, Refusal& refusal);

    ~TtyConsole() override;
    TtyConsole(const TtyConsole&) = delete;
    TtyConsole& operator=(const TtyConsole&) = delete;

    void present(const ScreenModel& screen) override;
    void pollInput(KeyboardBuffer& keys) override;
    void bell() override;
    void suspend() override;
    void resume() override;
    void leaveNotice(std::string_view line) override;
    Handles terminalHandles() const override;
    bool seenBySysop() const override { return terminal_ != nullptr && !lost_; }

    bool tooSmall() const;
    bool terminalLost() const { return lost_; }
    // Keys read from the terminal that wait for room in the keyboard buffer.
    std::size_t heldKeys() const { return held_.size(); }

    // Ends ncurses and gives the terminal back; safe to call more than once.
    void close();

    static constexpr std::int64_t PRESENT_INTERVAL_MICROS = 20'000;
    // A resize shows only on a read: the terminal is read at least this often.
    static constexpr std::int64_t LOOK_INTERVAL_MICROS = 1'000'000;
    static constexpr int ESC_DELAY_MS = 25;
    // Keys typed or pasted faster than the door takes them wait here, not in the
    // BIOS's 64 keys; with this many waiting the terminal is not read, and the rest
    // waits in the terminal's own buffer.
    static constexpr std::size_t MAX_HELD_KEYS = 4096;
    // Output polls the keyboard with every text it shows: a terminal that had
    // nothing is read again only after this long (or after a wait), since a read
    // per text costs more than the text, and a key is still seen within it.
    static constexpr std::int64_t KEY_LOOK_INTERVAL_MICROS = 1'000;

private:
    TtyConsole() = default;
    void configureTerminal();
    // The wait watches the terminal's input while this holds.
    void watchInput(bool on) { watchingInput_ = on && !lost_; }
    void redrawAll();
    void showTooSmall(int rows, int columns);
    void drawCell(int row, int col, Cell cell);
    void hold(const KeyDecoder::Keys& keys);
    void handOver(KeyboardBuffer& keys);
    void prepareWait(Watches& watches) override;
    std::int64_t wakeBy(std::int64_t now) override;
    void waitEnded(const Watches& watches) override;
    void afterRelease() override;

    struct Style {
        unsigned attrs = 0;
        short pair = 0;
    };

    ::screen* terminal_ = nullptr;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    int inputFd_ = -1;
    bool watchingInput_ = false;
    bool suspended_ = false;
    bool lost_ = false;
    bool coversStandardError_ = false;  // drawn on the terminal behind standard error

    std::array<Style, 256> styles_{};
    KeyDecoder decoder_;
    std::deque<KeyEvent> held_;

    // What the terminal shows now, so only changed cells are drawn.
    std::array<std::array<Cell, SCREEN_COLUMNS>, SCREEN_ROWS> shown_{};
    bool shownValid_ = false;
    int smallRows_ = -1, smallColumns_ = -1;  // the size the too-small text was drawn for
    std::int64_t lastPresent_ = 0;
    // When the terminal was last read and had nothing; -1 when the last read found
    // input, or a wait came between, so the next poll reads.
    std::int64_t lastEmptyLook_ = -1;
    std::int64_t presentDue_ = NO_WAKE;  // a change waits for the interval to pass
};

}  // namespace platform
