// The run time's standard output: a text file on DOS handle 1, flushed at every
// write statement, until a program binds it to a device of its own (the console
// binds its window device at start-up).
#pragma once

#include "platform/dos/text_rec.h"

namespace platform {

TextRec& standardOutput();
// Opens `f` for writing on DOS handle 1, as the standard output starts.
void openOnStandardOutput(TextRec& f);
// The standard output back on handle 1.
void resetStandardOutput();

}  // namespace platform
