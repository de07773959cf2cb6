// The process entry: hands the arguments and environment to the machine, runs the
// door, and turns the unwinding halt into the exit code.
#include "platform/process.h"
#include "platform/runtime.h"

int main(int argc, char** argv, char** envp) {
    platform::captureProcess(argc, argv, envp);
    try {
        platform::halt(0);
    } catch (const platform::ProcessExit& e) {
        return e.code;
    }
}
