#include "session/run_session.h"

#include "session/shutdown.h"
#include "session/startup.h"

void runSession(void (*body)()) {
    initUnits();
    startUp();
    if (body != nullptr) body();
    closeDoor(true);
}
