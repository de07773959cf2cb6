#include "util/environment.h"

#include "hostfiles/dos_file.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "util/text.h"

PString<255> getEnv(std::string_view key) {
    for (const std::string& entry : platform::environmentEntries()) {
        WorkString upper(entry);
        upcaseInPlace(upper);
        if (upper.startsWith(key)) return upper.substr(key.size());
    }
    return {};
}

bool fileExists(std::string_view name) {
    const PString<128> work(name);
    setLastFileName(work.view());
    return platform::dosFindFirst(work.view(), platform::DOS_ATTR_READ_ONLY | platform::DOS_ATTR_ARCHIVE).ok;
}
