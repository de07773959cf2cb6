#pragma once

[[noreturn]] void closeDoor(bool showBanner);
void logoffCaller();
