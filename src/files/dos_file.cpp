// The checked file operations: every file the toolkit touches goes through here, so
// a failure is reported once, in one form, naming the file.
#include "files/dos_file.h"

#include <memory>
#include <string>

#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "state/hooks.h"
#include "state/session_state.h"
#include "util/path_text.h"

namespace {

constexpr int OPEN_ATTEMPTS = 3;
constexpr std::uint8_t NORMAL_ATTRIBUTES = 0;
// The search for a trailing Ctrl-Z starts at the 128-byte block holding the last
// byte: editors pad text files to whole blocks.
constexpr std::int32_t APPEND_BLOCK_MASK = ~std::int32_t{0x7F};
constexpr std::uint32_t COPY_BUFFER_MAX = 61440;
constexpr std::uint32_t MEMORY_RESERVE = 4096;
constexpr std::uint32_t COPY_BUFFER_MIN = 4096;

struct ErrorText {
    std::uint16_t code;
    const char* text;
};
constexpr ErrorText ERROR_TEXTS[] = {
    {platform::DOSERR_FILE_NOT_FOUND, "file not found"},
    {platform::DOSERR_PATH_NOT_FOUND, "dir not found"},
    {platform::DOSERR_TOO_MANY_OPEN_FILES, "too many open files"},
    {platform::DOSERR_ACCESS_DENIED, "access denied"},
};

std::uint16_t hostHandle(std::int16_t handle) { return static_cast<std::uint16_t>(handle); }

}  // namespace

void setLastFileName(std::string_view name) { g.host.lastFileName = name; }

bool fileExists(std::string_view name) {
    const PathText work(name);
    setLastFileName(work);
    return platform::dosFindFirst(work, platform::DOS_ATTR_READ_ONLY | platform::DOS_ATTR_ARCHIVE).ok;
}

PString<32> dosErrorText(std::uint16_t code) {
    for (const ErrorText& e : ERROR_TEXTS)
        if (e.code == code) return e.text;
    return std::to_string(code);
}

std::string dosErrorLine(std::uint16_t code) {
    return "DOS error [" + dosErrorText(code).str() + "] on " + platform::hostFileNameOf(g.host.lastFileName);
}

std::int32_t dosCallWithReport(const platform::DosResult& result) {
    if (result.ok) return static_cast<std::int32_t>(result.value);
    consoleWriteLine(dosErrorLine(result.error));
    return -1;
}

std::int16_t openForWriteBack(std::string_view name, std::string_view what) {
    const std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ_WRITE);
    if (handle != -1) return handle;
    const std::uint16_t error = platform::dosExtendedError();
    if (error == platform::DOSERR_FILE_NOT_FOUND) return -1;
    reportToSysop(std::string(what) + " not written back: " + dosErrorLine(error));
    return -1;
}

std::int16_t dosOpen(std::string_view name, std::uint8_t accessMode) {
    setLastFileName(name);
    const std::uint8_t mode = accessMode | platform::DOS_SHARE_DENY_NONE;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const platform::DosResult r = platform::dosOpenHandle(g.host.lastFileName.view(), mode);
        if (r.ok) return static_cast<std::int16_t>(r.value);
    }
    return -1;
}

std::int16_t dosCreate(std::string_view name) {
    setLastFileName(name);
    return static_cast<std::int16_t>(
        dosCallWithReport(platform::dosCreateHandle(g.host.lastFileName.view(), NORMAL_ATTRIBUTES)));
}

std::int32_t dosRead(std::int16_t handle, std::span<std::uint8_t> buffer) {
    return dosCallWithReport(platform::dosReadHandle(hostHandle(handle), buffer));
}

std::int32_t dosWrite(std::int16_t handle, std::span<const std::uint8_t> bytes) {
    return dosCallWithReport(platform::dosWriteHandle(hostHandle(handle), bytes));
}

std::int32_t dosSeek(std::int16_t handle, std::int32_t offset, std::uint8_t method) {
    return dosCallWithReport(platform::dosSeekHandle(hostHandle(handle), offset, method));
}

std::int32_t seekRecord(std::int16_t handle, std::uint16_t index, std::uint16_t size, std::uint8_t method) {
    const std::uint32_t position = std::uint32_t{index} * std::uint32_t{size};
    return dosSeek(handle, static_cast<std::int32_t>(position), method);
}

void seekAppend(std::int16_t handle) {
    std::int32_t last = dosSeek(handle, 0, platform::DOS_SEEK_END) - 1;
    if (last < 0) return;
    last &= APPEND_BLOCK_MASK;
    dosSeek(handle, last, platform::DOS_SEEK_SET);
    std::uint8_t byte = 0;
    std::int32_t got = 0;
    do {
        got = dosRead(handle, std::span(&byte, 1));
    } while (got == 1 && byte != platform::CTRL_Z);
    if (got == 1 && byte == platform::CTRL_Z) dosSeek(handle, -1, platform::DOS_SEEK_CUR);
}

std::int32_t dosTruncate(std::int16_t handle) { return dosCallWithReport(platform::dosTruncateHandle(hostHandle(handle))); }

void dosClose(std::int16_t handle) { platform::dosCloseHandle(hostHandle(handle)); }

void dosDelete(std::string_view name) {
    setLastFileName(name);
    platform::dosEraseFile(g.host.lastFileName.view());
}

void cannotOpen() {
    // The host path tried and why: a DOS name alone says neither which folder was
    // looked in nor what stood in the way (no such file, permission, a folder).
    const std::string path = platform::hostFileNameOf(g.host.lastFileName);
    const platform::HostRefusal& refusal = platform::dosLastRefusal();
    std::string cause;
    if (refusal.path == path) cause = refusal.cause;
    else if (platform::dosExtendedError() != 0) cause = dosErrorText(platform::dosExtendedError()).str();
    callFatalError((cause.empty() ? "Can't open: " : "Can't open (" + cause + "): ") + path);
}

bool copyFile(std::string_view source, std::string_view destination) {
    const std::int16_t in = dosOpen(source, platform::DOS_ACCESS_READ);
    if (in == -1) return false;
    const std::int16_t out = dosCreate(destination);
    if (out == -1) {
        dosClose(in);
        return false;
    }
    const std::uint32_t freeMemory = platform::dosLargestFreeBlock();
    std::uint32_t size = COPY_BUFFER_MAX;
    if (freeMemory < COPY_BUFFER_MAX + MEMORY_RESERVE)
        size = freeMemory > MEMORY_RESERVE ? freeMemory - MEMORY_RESERVE : 0;
    if (size < COPY_BUFFER_MIN) {
        dosClose(in);
        dosClose(out);
        return false;
    }
    const auto storage = std::make_unique<std::uint8_t[]>(size);
    const std::span<std::uint8_t> buffer(storage.get(), size);
    std::int32_t n = 0;
    std::int32_t w = 0;
    bool readFailed = false;
    do {
        n = dosRead(in, buffer);
        if (n < 0) {
            readFailed = true;
            break;
        }
        w = dosWrite(out, buffer.first(static_cast<std::size_t>(n)));
    } while (w == static_cast<std::int32_t>(size));
    dosClose(in);
    dosClose(out);
    // A read error has been reported by name already; half a copy is no copy.
    if (readFailed) {
        dosDelete(destination);
        return false;
    }
    if (w != n) {
        dosDelete(destination);
        consoleWriteLine("\aDISK FULL!  Copying to " + platform::hostFileNameOf(destination));
        return false;
    }
    return true;
}

void moveFile(std::string_view source, std::string_view destination) {
    if (platform::dosRenameFile(source, destination).ok) {
        // A rename keeps the old time stamp; rewriting a byte makes the file new.
        const platform::DosResult h =
            platform::dosOpenHandle(destination, platform::DOS_ACCESS_READ_WRITE | platform::DOS_SHARE_DENY_NONE);
        if (!h.ok) return;
        const auto handle = static_cast<std::uint16_t>(h.value);
        std::uint8_t first = 0;
        const platform::DosResult r = platform::dosReadHandle(handle, std::span(&first, 1));
        if (r.ok && r.value == 1 && platform::dosSeekHandle(handle, 0, platform::DOS_SEEK_SET).ok)
            platform::dosWriteHandle(handle, std::span(&first, 1));
        platform::dosCloseHandle(handle);
        return;
    }
    if (copyFile(source, destination)) dosDelete(source);
}
