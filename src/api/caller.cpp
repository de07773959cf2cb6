// The caller and the board as the start-up read them, copied out so that the door
// holds nothing of the session's own.
#include "velmar/caller.h"

#include "io/call_time.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/datetime.h"

namespace velmar {

Caller caller() {
    const HostfilesState& h = g.host;
    Caller c;
    c.name = h.callerFullName.str();
    c.firstName = h.callerFirstName.str();
    c.securityLevel = getByte(h.user, users::securityLevel);
    c.graphics = h.graphicsMode;
    c.local = h.localCaller;
    c.minutesLeft = ::minutesLeft();
    c.pageLength = getByte(h.user, users::pageLength);
    c.node = std::string(h.pcbDat.nodeId.view());
    c.boardName = std::string(h.pcbDat.boardName.view());
    c.sysopName = std::string(h.pcbDat.sysopName.view());
    return c;
}

std::string today() { return dateString().str(); }
std::string timeNow() { return timeString().str(); }

}  // namespace velmar
