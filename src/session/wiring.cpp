#include "session/wiring.h"

#include "io/input.h"
#include "io/output.h"
#include "session/fatal_error.h"
#include "state/hooks.h"
#include "sysop/status_line.h"
#include "sysop/sysop_keys.h"

void installHooks() {
    hooks.sysopKey = handleSysopKey;
    hooks.carrierWatch = checkCarrier;
    hooks.abortOutput = abortOutput;
    hooks.statusRedraw = drawStatusLine;
    hooks.fatalError = fatalError;
}
