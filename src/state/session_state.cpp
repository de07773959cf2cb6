#include "state/session_state.h"

SessionState g;

void resetSessionState() {
    auto& dat = g.host.pcbDat;
    for (HeapString* s : {&dat.sysopName, &dat.boardName, &dat.usersPath, &dat.callerLogPath, &dat.goodbyeFile,
                          &dat.offHookCommand, &dat.nodeId, &dat.printerPort})
        releaseHeapString(*s);
    for (auto& m : dat.sysopMacros) releaseHeapString(m);
    g = SessionState{};
}
