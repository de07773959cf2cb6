#include "util/environment.h"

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
