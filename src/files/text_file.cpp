// The toolkit's text-file device: the run time's text files on DOS handles, through
// the checked file operations, so a failing file is named in the DOS error line and
// in "Can't open: ".

#include "files/text_file.h"

#include <algorithm>

#include "files/dos_file.h"
#include "platform/dos/dos.h"
#include "util/path_text.h"

namespace {

// The record keeps a zero after the name, which ends it for the open.
static_assert(std::tuple_size_v<decltype(platform::TextRec::name)> > PathText::capacity,
              "the record's name field holds any host path");
constexpr std::int16_t NO_DOS_HANDLE = -1;

std::int16_t handleOf(const platform::TextRec& f) { return static_cast<std::int16_t>(f.handle); }

int deviceFlush(platform::TextRec&) { return 0; }

int deviceRead(platform::TextRec& f) {
    setLastFileName(f.nameView());
    std::int32_t n = dosRead(handleOf(f), std::span(f.buf(), f.bufferSize));
    // A failed read has been reported; the text simply ends there.
    f.bufferFill = static_cast<std::uint16_t>(std::clamp<std::int32_t>(n, 0, f.bufferSize));
    f.bufferPos = 0;
    return 0;
}

int deviceWrite(platform::TextRec& f) {
    setLastFileName(f.nameView());
    if (f.bufferPos > 0) dosWrite(handleOf(f), std::span<const std::uint8_t>(f.buf(), f.bufferPos));
    f.bufferPos = 0;
    return 0;
}

int deviceClose(platform::TextRec& f) {
    setLastFileName(f.nameView());
    dosClose(handleOf(f));
    f.handle = platform::NO_HANDLE;
    f.bufferFill = 0;
    f.bufferPos = 0;
    return 0;
}

// The checked open has given up after its attempts and keeps no reason; DOS is asked
// once more, silently, for the error code that the run time reports. Should the file
// have become available meanwhile, that handle is taken.
std::int16_t retryForReason(std::string_view name, platform::TextOpen request, std::uint16_t& error) {
    platform::DosResult r;
    switch (request) {
    case platform::TextOpen::Read:
        r = platform::dosOpenHandle(name, platform::DOS_ACCESS_READ | platform::DOS_SHARE_DENY_NONE);
        break;
    case platform::TextOpen::Write:
        r = platform::dosCreateHandle(name, 0);
        break;
    case platform::TextOpen::Append:
        r = platform::dosOpenHandle(name, platform::DOS_ACCESS_READ_WRITE | platform::DOS_SHARE_DENY_NONE);
        break;
    }
    if (r.ok) return static_cast<std::int16_t>(r.value);
    error = r.error ? r.error : platform::DOSERR_FILE_NOT_FOUND;
    return NO_DOS_HANDLE;
}

int deviceOpen(platform::TextRec& f) {
    f.flush = deviceFlush;
    f.close = deviceClose;
    std::string_view name = f.nameView();
    std::int16_t h = NO_DOS_HANDLE;
    switch (f.request) {
    case platform::TextOpen::Read:
        h = dosOpen(name, platform::DOS_ACCESS_READ);
        f.transfer = deviceRead;
        break;
    case platform::TextOpen::Write:
        h = dosCreate(name);
        f.transfer = deviceWrite;
        break;
    case platform::TextOpen::Append:
        h = dosOpen(name, platform::DOS_ACCESS_READ_WRITE);
        f.transfer = deviceWrite;
        break;
    }
    std::uint16_t error = 0;
    if (h == NO_DOS_HANDLE) h = retryForReason(name, f.request, error);
    f.bufferFill = 0;
    f.bufferPos = 0;
    if (h == NO_DOS_HANDLE) return error;
    f.handle = static_cast<std::uint16_t>(h);
    if (f.request == platform::TextOpen::Append) {
        seekAppend(h);
        f.mode = platform::TextMode::Output;
    }
    return 0;
}

}  // namespace

void assignFile(platform::TextRec& f, std::string_view name) {
    const PathText kept(name);
    f.handle = platform::NO_HANDLE;
    f.mode = platform::TextMode::Closed;
    f.request = platform::TextOpen::Read;
    setTextBuffer(f, nullptr, 0);
    f.name.fill('\0');
    std::copy_n(kept.view().data(), kept.length(), f.name.begin());
    f.open = deviceOpen;
    f.transfer = nullptr;
    f.flush = nullptr;
    f.close = nullptr;
    setLastFileName(kept);
}
