#pragma once

#include <cstdint>

void handleSysopKey();
void dispatchSysopKey(std::uint8_t scanCode);
