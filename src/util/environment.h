// The process environment.
#pragma once

#include <string_view>

#include "util/pstring.h"

// The rest of the first entry that begins with key (given upper case with its "="),
// the whole entry upper-cased; empty when none matches.
PString<255> getEnv(std::string_view key);
