// The host under the machine: one clock, the time-slice wait on the host's
// descriptors, the wires (wire/) and the sysop's terminal (console/).
#pragma once

namespace platform {

// Runs `restore` however the process ends, at exit or through std::terminate, so
// what the door changed on shared descriptors (terminal modes, status flags) does
// not outlive it. A function registered twice runs once.
void atProcessEnd(void (*restore)());

}  // namespace platform
