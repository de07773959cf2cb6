// The process entry: hands the arguments and environment to the machine, wires the
// COM ports, picks the sysop's terminal, runs the door, and turns the unwinding halt
// into the exit code.
#include <cstdio>
#include <string>

#include "door/door.h"
#include "platform/machine/com_ports.h"
#include "platform/host/console/console_backend.h"
#include "platform/host/console/console_select.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"

int main(int argc, char** argv, char** envp) {
    platform::captureProcess(argc, argv, envp);
    // Wires first: a caller on stdio takes the terminal away from the sysop's screen.
    const platform::WireSetup wires = platform::attachWiresFromEnvironment();
    if (!wires.complaints.empty()) {
        std::fputs(wires.complaints.c_str(), stderr);
        if (wires.complaints.back() != '\n') std::fputc('\n', stderr);
    }
    platform::installConsoleFromEnvironment(wires.stdioInUse);
    int code = 0;
    try {
        runDoor();
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    }
    platform::setConsoleBackend(nullptr);  // gives the terminal back
    return code;
}
