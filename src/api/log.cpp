#include "velmar/log.h"

#include "io/caller_log.h"

namespace velmar {

void logMessage(std::string_view text, bool echo) { ::logMessage(text, echo); }

}  // namespace velmar
