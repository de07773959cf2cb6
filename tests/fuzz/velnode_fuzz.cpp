// velnode's drop-file readers: the fuzzed bytes read as each of the four kinds of
// drop file; what a reader accepts is then made into the node's PCBOARD.SYS and
// the caller's USERS record, both ways the name can be chosen.
#include <string>
#include <string_view>

#include "velnode/caller_records.h"
#include "velnode/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr int LOGON_MINUTE = 600;
    for (DropFormat format : {DropFormat::DOOR32_SYS, DropFormat::DOOR_SYS, DropFormat::DORINFO_DEF,
                              DropFormat::PCBOARD_SYS}) {
        DropFile drop;
        std::string why;
        if (!readDropFile(format, bytes, drop, why)) continue;
        for (NameChoice choice : {NameChoice::ALIAS, NameChoice::REAL}) {
            const std::string name = callerName(drop, choice);
            firstWord(name);
            nodePcbSys(drop, name, drop.userNumber.value_or(1), LOGON_MINUTE);
            UserRecord record{};
            makeUserRecord(record, drop, name);
            holdsName(record, name);
            refreshUserRecord(record, drop, name);
            isMadeRecord(record);
        }
    }
    return 0;
}
