#include "files/append_line.h"

#include <string>

#include "files/dos_file.h"
#include "platform/dos/dos.h"
#include "state/session_state.h"
#include "util/datetime.h"

namespace {

constexpr std::size_t LONGEST_LINE = 255;
constexpr std::string_view LINE_END = "\r\n";
// From the start as far as a DOS file can reach: every appender asks for the same
// range, wherever the end of the file is by the time it gets it.
constexpr std::uint32_t WHOLE_FILE_OFFSET = 0;
constexpr std::uint32_t WHOLE_FILE_LENGTH = 0xFFFFFFFF;
constexpr int LOCK_RETRY_MS = 50;
// On the clock, not by counting retries: each wait runs on to the clock's next tick.
constexpr long LOCK_WAIT_HUNDREDTHS = 1000;
constexpr long HUNDREDTHS_PER_DAY = 24L * 60 * 60 * 100;
// Open, create-new, open again: a node that creates the file between the first two
// is met by the third. More rounds would take someone deleting it meanwhile.
constexpr int OPEN_ROUNDS = 2;

bool failed(std::uint16_t code) {
    dosCallWithReport({false, code, 0});
    return false;
}

// Never the create that empties a file: another node may have just made it and
// written its line.
std::int16_t openOrCreate(std::string_view name) {
    for (int round = 0; round < OPEN_ROUNDS; ++round) {
        const std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ_WRITE);
        if (handle != -1 || platform::dosExtendedError() != platform::DOSERR_FILE_NOT_FOUND) return handle;
        const platform::DosResult made = platform::dosCreateNewHandle(g.host.lastFileName.view(), 0);
        if (made.ok) return static_cast<std::int16_t>(made.value);
        if (made.error != platform::DOSERR_FILE_EXISTS) return -1;
    }
    return -1;
}

long hundredthsSince(long start) {
    const long elapsed = hundredthsSinceMidnight() - start;
    return elapsed < 0 ? elapsed + HUNDREDTHS_PER_DAY : elapsed;  // past midnight
}

bool lockWholeFile(std::int16_t handle) {
    const auto h = static_cast<std::uint16_t>(handle);
    const long start = hundredthsSinceMidnight();
    for (;;) {
        const platform::DosResult r = platform::dosLockRegion(h, WHOLE_FILE_OFFSET, WHOLE_FILE_LENGTH);
        if (r.ok) return true;
        if (r.error != platform::DOSERR_LOCK_VIOLATION || hundredthsSince(start) >= LOCK_WAIT_HUNDREDTHS)
            return failed(r.error);
        delayMs(LOCK_RETRY_MS);
    }
}

}  // namespace

bool appendLineLocked(std::string_view name, std::string_view line) {
    const std::int16_t handle = openOrCreate(name);
    if (handle == -1) return failed(platform::dosExtendedError());
    if (!lockWholeFile(handle)) {
        dosClose(handle);
        return false;
    }
    seekAppend(handle);
    const std::int32_t start = dosSeek(handle, 0, platform::DOS_SEEK_CUR);
    std::string record(line.substr(0, LONGEST_LINE));
    record += LINE_END;
    // One write: the line and its end go in together, or the count says they did not.
    const std::int32_t written = dosWrite(handle, platform::bytesOf(record));
    const bool whole = written == static_cast<std::int32_t>(record.size());
    if (written >= 0 && !whole) {
        // A full disk: what part went in would have the next node's line run on from it.
        dosSeek(handle, start, platform::DOS_SEEK_SET);
        dosTruncate(handle);
        failed(platform::DOSERR_WRITE_FAULT);
    }
    platform::dosUnlockRegion(static_cast<std::uint16_t>(handle), WHOLE_FILE_OFFSET, WHOLE_FILE_LENGTH);
    dosClose(handle);
    return whole;
}
