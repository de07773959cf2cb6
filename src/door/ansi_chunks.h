// Sends an ANSI screen as a series of displayText calls of bounded size. A call that
// ends in the middle of a row saves the cursor and the next one restores it, so
// nothing written locally between two calls can move the caller's cursor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class AnsiChunker {
public:
    explicit AnsiChunker(std::size_t limit) : limit_(limit) {}
    ~AnsiChunker() { finish(); }

    // A piece that goes whole into one call: a cursor move or a colour; text longer
    // than a call can hold is split.
    void sequence(std::string_view esc);
    void text(std::string_view s);
    void moveTo(int row, int column);
    // The current row is complete: the next piece places itself.
    void endRow() { midRow_ = false; }
    void finish();

    // The last call goes out through displayLine instead of displayText.
    void finishAsLine();

private:
    void flush();
    std::size_t room() const;

    std::size_t limit_;
    std::string chunk_;
    bool midRow_ = false;
};
