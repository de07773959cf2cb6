// The toolkit's text-file device: binds a text file to a DOS file through the
// checked handle operations, so every text file reports DOS errors by name.
#pragma once

#include <string_view>

#include "platform/dos/text_rec.h"
#include "util/pstring.h"

void assignFile(platform::TextRec& f, std::string_view name);

// A line of a text file into a fixed-capacity text: what fits is kept, the rest
// of the line passed over.
template <std::size_t N>
void readLine(platform::TextRec& f, PString<N>& out) {
    char line[N];
    std::size_t length = 0;
    platform::readLineInto(f, line, N, length);
    out.assign(std::string_view(line, length));
}
