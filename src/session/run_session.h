// One call from start to end around a door's body: the toolkit's units, the
// start-up that reads the node's files, the body, and the orderly end.
#pragma once

[[noreturn]] void runSession(void (*body)());
