// The calls that go up the include ladder, as named hooks. The session sets them
// once at start-up (session/wiring.cpp); tests may set their own. A null hook does
// nothing.
#pragma once

#include <cstdint>

struct UpwardHooks {
    void (*sysopKey)() = nullptr;             // an extended local key: the sysop keys
    void (*carrierWatch)() = nullptr;         // line ends and the status line watch the carrier
    void (*abortOutput)() = nullptr;          // the receive interrupt's Ctrl-K
    void (*statusRedraw)(int page) = nullptr; // key input redraws the status line
};

extern UpwardHooks hooks;

inline void callSysopKey() { if (hooks.sysopKey) hooks.sysopKey(); }
inline void callCarrierWatch() { if (hooks.carrierWatch) hooks.carrierWatch(); }
inline void callAbortOutput() { if (hooks.abortOutput) hooks.abortOutput(); }
inline void callStatusRedraw(int page) { if (hooks.statusRedraw) hooks.statusRedraw(page); }
