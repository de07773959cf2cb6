// Files by DOS name for a door: the display engine, the checked open, and the
// run time's text files, read as the toolkit reads its own.
#include "velmar/files.h"

#include <algorithm>

#include "files/append_line.h"
#include "files/dos_file.h"
#include "files/text_file.h"
#include "platform/dos/text_rec.h"
#include "sysop/display_file.h"

namespace velmar {

namespace {
constexpr int LONGEST_LINE = 255;
}  // namespace

void displayFile(std::string_view name) { ::displayFile(name); }

bool canReadFile(std::string_view name) {
    const std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ);
    if (handle < 0) return false;
    dosClose(handle);
    return true;
}

struct TextFile::Handle {
    platform::TextRec file;
};

// The checked open: a file that is not there is a run-time error, which the session
// ends on its fatal path.
TextFile::TextFile(std::string_view name) : handle_(std::make_unique<Handle>()) {
    assignFile(handle_->file, name);
    platform::reset(handle_->file);
}

// Also on the way out of a call that ends while the file is open.
TextFile::~TextFile() {
    if (handle_->file.mode != platform::TextMode::Closed) platform::tryClose(handle_->file);
}

bool TextFile::atEnd() { return platform::eof(handle_->file); }

// As the toolkit's readLine into a text of `maximum` characters.
std::string TextFile::readLine(int maximum) {
    char line[LONGEST_LINE];
    std::size_t length = 0;
    platform::readLineInto(handle_->file, line, static_cast<std::size_t>(std::clamp(maximum, 1, LONGEST_LINE)), length);
    return std::string(line, length);
}

bool appendLine(std::string_view name, std::string_view line) { return appendLineLocked(name, line); }

}  // namespace velmar
