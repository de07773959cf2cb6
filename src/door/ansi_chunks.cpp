#include "door/ansi_chunks.h"

#include <string>

#include "velmar/output.h"

namespace {
constexpr std::string_view SAVE_CURSOR = "\x1b[s";
constexpr std::string_view RESTORE_CURSOR = "\x1b[u";
}  // namespace

std::size_t AnsiChunker::room() const {
    std::size_t used = chunk_.size() + SAVE_CURSOR.size();
    return used >= limit_ ? 0 : limit_ - used;
}

void AnsiChunker::flush() {
    if (chunk_.empty()) return;
    if (midRow_) chunk_ += SAVE_CURSOR;
    velmar::displayText(chunk_);
    chunk_.clear();
    if (midRow_) chunk_ = RESTORE_CURSOR;
}

void AnsiChunker::sequence(std::string_view esc) {
    if (esc.size() > room()) flush();
    chunk_ += esc;
    midRow_ = true;
}

void AnsiChunker::moveTo(int row, int column) {
    midRow_ = false;
    std::string seq = "\x1b[" + std::to_string(row);
    if (column > 1) seq += ";" + std::to_string(column);
    seq += "H";
    if (seq.size() > room()) flush();
    chunk_ += seq;
    midRow_ = true;
}

void AnsiChunker::text(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = std::min(room(), s.size());
        if (n == 0) {
            flush();
            continue;
        }
        chunk_ += s.substr(0, n);
        midRow_ = true;
        s.remove_prefix(n);
    }
}

void AnsiChunker::finish() {
    if (chunk_.empty() || chunk_ == RESTORE_CURSOR) {
        chunk_.clear();
        return;
    }
    velmar::displayText(chunk_);
    chunk_.clear();
}

void AnsiChunker::finishAsLine() {
    std::string last;
    last.swap(chunk_);
    velmar::displayLine(last);
}
