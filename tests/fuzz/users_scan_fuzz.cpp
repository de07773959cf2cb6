// velnode's keep of the caller's record in a USERS file: the file's bytes and the
// drop file both come from the input. The first byte picks the drop file's format
// and the name velnode asks for, the next two the drop file's length; then the
// drop file, then the USERS file. Whatever the file holds, no whole record but the
// caller's is ever changed, and a record kept leaves the file whole records long,
// the one the drop file names or, where it names none, one his name finds again
// and never record 1, the sysop's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "state/session_state.h"
#include "velnode/caller_records.h"
#include "velnode/drop_file.h"
#include "velnode/node_files.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "USERS scan: %s\n", what);
    std::abort();
}

std::string readBack(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

constexpr DropFormat FORMATS[] = {DropFormat::DOOR32_SYS, DropFormat::DOOR_SYS, DropFormat::DORINFO_DEF,
                                  DropFormat::PCBOARD_SYS};
// A caller whose record lies past the file's end has blank ones made before it:
// a few show that, tens of megabytes of them (record 65535) would only be slow.
constexpr std::uint32_t MOST_RECORDS_ADDED = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choices = in.take();
    const DropFormat format = FORMATS[choices % std::size(FORMATS)];
    const NameChoice choice = fuzz::optionSet(choices, 2) ? NameChoice::REAL : NameChoice::ALIAS;
    const std::size_t dropLength = std::size_t{in.take()} << 8 | in.take();
    const std::string_view dropBytes = in.bytes(dropLength);
    const std::string users(in.rest());

    DropFile drop;
    std::string why;
    if (!readDropFile(format, dropBytes, drop, why)) return 0;
    const std::uint64_t wholeRecords = users.size() / USERS_RECORD_SIZE;
    if (drop.userNumber && *drop.userNumber > wholeRecords + MOST_RECORDS_ADDED) return 0;

    const std::string path = fuzz::scratch() + "/USERS";
    fuzz::writeFile("USERS", users);
    const std::string name = callerName(drop, choice);
    std::uint16_t recordNumber = 0;
    Failure failure;
    const bool kept = keepCallerRecord(path, drop, name, recordNumber, failure);
    const std::string after = readBack(path);

    for (std::uint64_t r = 0; r < wholeRecords; ++r) {
        if (kept && r + 1 == recordNumber) continue;
        const std::size_t at = r * USERS_RECORD_SIZE;
        require(after.size() >= at + USERS_RECORD_SIZE, "a record other than the caller's was cut off");
        require(after.compare(at, USERS_RECORD_SIZE, users, at, USERS_RECORD_SIZE) == 0,
                "a record other than the caller's was changed");
    }
    if (!kept) {
        require(!failure.message.empty(), "a record refused without a reason");
        return 0;
    }
    require(after.size() % USERS_RECORD_SIZE == 0, "a record kept in a file that is not whole records");
    require(recordNumber >= 1 && std::uint64_t{recordNumber} * USERS_RECORD_SIZE <= after.size(),
            "the caller's record is not in the file");
    const std::span<const std::uint8_t> record(
        reinterpret_cast<const std::uint8_t*>(after.data()) + (recordNumber - 1) * USERS_RECORD_SIZE,
        USERS_RECORD_SIZE);
    if (drop.userNumber) {
        require(recordNumber == *drop.userNumber, "not the record the drop file names");
    } else {
        require(recordNumber != 1, "a caller without a user number was given the sysop's record 1");
        require(holdsName(record, name), "the caller's record is not found by his name on his next call");
    }
    return 0;
}
