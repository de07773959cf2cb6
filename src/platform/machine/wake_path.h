// What an idle door runs at each of its wakes: after a second asleep on a busy
// host its code is out of every cache, and each page of it costs a walk of the
// page tables before its first line. Functions marked so are laid out together
// (the compiler's hot text section), so that a wake touches a few pages, not one
// per function.
#pragma once

#define WAKE_PATH [[gnu::hot]]

// The variables a wake reads, gathered in a section of their own for the same
// reason: among the rest of the program's variables they took a page each.
#define WAKE_DATA [[gnu::section("velmar_wake_data")]]
