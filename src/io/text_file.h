// The toolkit's text-file device: binds a text file to a DOS file through the
// checked handle operations, so every text file reports DOS errors by name.
#pragma once

#include <string_view>

#include "platform/dos/text_rec.h"

void assignFile(platform::TextRec& f, std::string_view name);
