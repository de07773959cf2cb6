// What every fixture and the rig start from: the machine at power-up
// (platform::resetMachine), the session's state, the door's and the upward hooks at
// their start values. The clock is the fixture's to choose.
#pragma once

void freshMachine();
