// The process environment and the file-existence test.
#pragma once

#include <string_view>

#include "util/pstring.h"

// The rest of the first entry that begins with key (given upper case with its "="),
// the whole entry upper-cased; empty when none matches.
PString<255> getEnv(std::string_view key);
// True for ordinary and read-only files; directories and hidden files do not count.
// Wildcards "?" and "*" are allowed. Sets lastFileName.
bool fileExists(std::string_view name);
