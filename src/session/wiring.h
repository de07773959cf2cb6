#pragma once

// Sets the upward hooks: the one place where the whole wiring can be read.
void installHooks();
