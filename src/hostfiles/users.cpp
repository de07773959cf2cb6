#include "hostfiles/users.h"

#include <string>

#include "files/dos_file.h"
#include "io/call_time.h"
#include "platform/dos/dos.h"
#include "state/hooks.h"
#include "state/pcbsys_fields.h"
#include "util/datetime.h"
#include "util/path_text.h"
#include "util/text.h"

namespace {

constexpr std::string_view READ_ERROR_MESSAGE = "Error reading USER record";
// A PCBOARD.DAT that ends early leaves no name to open; "Can't open: " and nothing
// would not tell the sysop which line is missing.
constexpr std::string_view NO_USERS_PATH_MESSAGE = "Line 29 of PCBOARD.DAT, the USERS file's path, is empty: ";

std::uint16_t callerRecordNumber() { return getWord(g.host.pcbSys, pcbsys::userRecordNumber); }

// Records count from 1; record 0 wraps to index 65535, far past any end, so it
// fails the read like a record beyond the file.
std::uint16_t recordIndex(std::uint16_t recordNumber) {
    return static_cast<std::uint16_t>(recordNumber - 1);
}

PathText usersFileName() {
    setLastFileName(g.host.pcbDat.usersPath.view());
    return g.host.lastFileName;
}

}  // namespace

void readUserRecord(UserRecord& buffer, std::uint16_t recordNumber) {
    if (g.host.pcbDat.usersPath.view().empty()) {
        callFatalError(std::string(NO_USERS_PATH_MESSAGE) +
                       platform::hostFileNameOf(makePath(g.session.systemDirectory, "PCBOARD.DAT")));
    }
    const PathText name = usersFileName();
    const std::int16_t handle = dosOpen(name, platform::DOS_ACCESS_READ);
    if (handle == -1) cannotOpen();
    seekRecord(handle, recordIndex(recordNumber), USERS_RECORD_SIZE, platform::DOS_SEEK_SET);
    const std::int32_t got = dosRead(handle, buffer);
    dosClose(handle);
    if (got != static_cast<std::int32_t>(USERS_RECORD_SIZE)) callFatalError(READ_ERROR_MESSAGE);
}

void loadCallerRecord() { readUserRecord(g.host.user, callerRecordNumber()); }

void saveCallerRecord() {
    // Any credit granted here belongs to PCBOARD.SYS, which is written after us.
    settleTime();
    const PathText name = usersFileName();
    WorkString what("USERS record ");
    what += std::to_string(callerRecordNumber());
    const std::int16_t handle = openForWriteBack(name, what);
    if (handle == -1) return;
    seekRecord(handle, recordIndex(callerRecordNumber()), USERS_RECORD_SIZE, platform::DOS_SEEK_SET);
    dosWrite(handle, g.host.user);
    dosClose(handle);
}

void startNewDay() {
    auto& rec = g.host.user;
    const PString<8> today = yymmddString();
    if (getText(rec, users::lastDateOn) == today.view()) return;
    setWord(rec, users::minutesToday, 0);
    setText(rec, users::lastDateOn, today);
}
