// INT 16h: the keyboard buffer as a program asks for keys, with the sysop's
// terminal looked at first.
#pragma once

#include "platform/machine/keyboard.h"

namespace platform {

// AH=1: polls the sysop's terminal, then tells whether a key waits.
bool biosKeyAvailable();
// AH=0: waits (releasing the time slice) until a key comes, and takes it.
KeyEvent biosWaitKey();

}  // namespace platform
