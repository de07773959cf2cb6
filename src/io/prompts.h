// Questions to the caller: the question in yellow, a short answer, the line wiped.
#pragma once

#include <string_view>

#include "util/pstring.h"

void promptInput(std::string_view question, PString<128>& answer, int maximum);
void pressEnter();
bool morePrompt();
