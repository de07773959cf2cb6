// The local ANSI driver on DOS standard output: a teletype that interprets cursor
// moves, save/restore, erase, SGR colours, BEL, BS, TAB, CR and LF on the screen
// model and scrolls the whole screen at the bottom row. A byte-at-a-time state
// machine with bounded parameters (feed()); write() takes text and the usual
// sequences in one pass to the same end, and falls back to feed() for the rest.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class ScreenModel;

class AnsiDriver {
public:
    static constexpr int MAX_PARAMS = 16;

    explicit AnsiDriver(ScreenModel& screen) : screen_(screen) {}
    void reset();
    void write(std::string_view bytes);
    void feed(std::uint8_t b);
    std::uint8_t attribute() const { return attr_; }

    // What a text does to the rendition: the bits it keeps, then the bits it sets.
    struct RenditionChange {
        std::uint16_t keep = 0x1FF;
        std::uint16_t set = 0;
        RenditionChange then(RenditionChange next) const {
            return {static_cast<std::uint16_t>(keep & next.keep), static_cast<std::uint16_t>((set & next.keep) | next.set)};
        }
    };
    // A text that only draws characters from the cursor on: characters, colour
    // changes and erases in line (ESC [, digits and separators, m or K), no control
    // code. The last sequence may be cut off at the end.
    struct PlainText {
        int width = 0;  // the characters it draws
        int open = 0;   // bytes at its end of a sequence it leaves open
    };
    static bool plain(std::string_view text, PlainText& out);
    // What plain text, its sequences whole, does to the rendition.
    static RenditionChange renditionOf(std::string_view text);
    // Between sequences: the next byte is read afresh.
    bool betweenSequences() const { return state_ == State::Ground; }
    // The rendition as after a plain text drawn where nobody will see it.
    void passOver(RenditionChange change);

    // The screen's two bottom rows: a program may keep them for a status area of its
    // own, which the text through this driver knows nothing about.
    static constexpr int WATCHED_ROWS = 2;
    // Changes that reached those rows since power-up: characters drawn there, an
    // erase in display or in line that touches them, or the scroll of the whole
    // screen at the bottom row. A program that keeps the rows draws them again when
    // the count moves.
    std::uint32_t bottomRowChanges() const { return bottomRowChanges_; }

private:
    enum class State : std::uint8_t { Ground, Escape, Csi };
    struct Place {
        int row, col;
    };
    const char* ground(const char* begin, const char* p, const char* end);
    void escape(std::uint8_t b);
    void controlSequence(std::uint8_t b);
    void control(std::uint8_t b);
    void parameterByte(std::uint8_t b);
    void print(std::uint8_t ch);
    const char* csiParameters(const char* p, const char* end);
    int lineFeed(int row);
    bool dispatchCsi(std::uint8_t final, Place& at);
    void selectGraphicRendition();
    void eraseDisplay(int mode, Place& at);
    void eraseLine(int mode, Place at);
    int param(int i, int fallback) const;
    void noteChangeTo(int lastRow);

    ScreenModel& screen_;
    State state_ = State::Ground;
    int params_[MAX_PARAMS] = {};
    int paramCount_ = 0;
    bool paramStarted_ = false;
    bool privateMarker_ = false;
    std::uint8_t attr_ = 0x07;
    // The SGR state the attribute byte is composed from: the attribute as it would
    // be without reverse video (PC colour numbers), and reverse video above it.
    std::uint16_t rendition_ = 0x07;
    int savedRow_ = 0, savedCol_ = 0;
    std::uint32_t bottomRowChanges_ = 0;
};

// DOS handle 1: everything written to standard output goes through this driver.
AnsiDriver& standardOutputDriver();
void writeStandardOutput(std::string_view bytes);

}  // namespace platform
