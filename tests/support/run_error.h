// Runs a body under a fresh run time and tells which run-time error ended it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/dos/runtime.h"

namespace run_error_detail {
inline int codeSeen = -1;
inline platform::CodeAddress addressSeen;
inline void takingHandler() {
    codeSeen = platform::exitCode();
    addressSeen = platform::errorAddress();
    platform::clearErrorAddress();
}
}  // namespace run_error_detail

// The run-time error the body ends with (its exit handler saw the same number and a
// code address), 0 when it returns.
inline int runErrorOf(const std::function<void()>& body) {
    using namespace run_error_detail;
    platform::resetRuntime();
    codeSeen = -1;
    addressSeen = {};
    platform::setExitProc(takingHandler);
    try {
        body();
    } catch (const platform::ProcessExit& e) {
        EXPECT_EQ(e.code, codeSeen);
        EXPECT_FALSE(addressSeen.isNull());
        return e.code;
    }
    platform::resetRuntime();
    return 0;
}
