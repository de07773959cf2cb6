// The two ends of a call and the session's few settings a door may touch.
#include "velmar/door.h"

#include "session/fatal_error.h"
#include "session/shutdown.h"
#include "state/session_state.h"

namespace velmar {

void closeDoor(bool showBanner) { ::closeDoor(showBanner); }
void fatalError(std::string_view text) { ::fatalError(text); }
bool hangupRequested() { return g.session.hangupRequested; }
void setProgramName(std::string_view name) { g.session.programName = name; }
std::string configFile() { return g.session.configFileName.str(); }

}  // namespace velmar
