// The process entry: hands the arguments and environment to the machine, picks the
// sysop's terminal, runs the door, and turns the unwinding halt into the exit code.
#include "door/door.h"
#include "platform/console_backend.h"
#include "platform/console_select.h"
#include "platform/process.h"
#include "platform/runtime.h"

int main(int argc, char** argv, char** envp) {
    platform::captureProcess(argc, argv, envp);
    platform::installConsoleFromEnvironment(false);
    int code = 0;
    try {
        runDoor();
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    }
    platform::setConsoleBackend(nullptr);  // gives the terminal back
    return code;
}
