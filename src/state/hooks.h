// The calls that go up the include ladder, as named hooks. The session sets them
// once at start-up (session/wiring.cpp); tests may set their own. A null hook does
// nothing, but for the fatal path, which never returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/runtime.h"

// The exit code of every fatal end.
constexpr int FATAL_EXIT_CODE = 99;

struct UpwardHooks {
    void (*sysopKey)() = nullptr;             // an extended local key: the sysop keys
    void (*carrierWatch)() = nullptr;         // line ends and the status line watch the carrier
    void (*abortOutput)() = nullptr;          // the receive interrupt's Ctrl-K
    void (*statusRedraw)(int page) = nullptr; // key input redraws the status line
    void (*fatalError)(std::string_view text) = nullptr;  // a required file failed: the session's fatal path
};

extern UpwardHooks hooks;

inline void callSysopKey() { if (hooks.sysopKey) hooks.sysopKey(); }
inline void callCarrierWatch() { if (hooks.carrierWatch) hooks.carrierWatch(); }
inline void callAbortOutput() { if (hooks.abortOutput) hooks.abortOutput(); }
inline void callStatusRedraw(int page) { if (hooks.statusRedraw) hooks.statusRedraw(page); }
// Ends the door: the hook, or without one (a test of the layers below) a halt with
// the fatal exit code.
[[noreturn]] inline void callFatalError(std::string_view text) {
    if (hooks.fatalError) hooks.fatalError(text);
    platform::halt(FATAL_EXIT_CODE);
}
