// The process of a door: hands the arguments and environment to the machine, wires
// the COM ports, picks the sysop's terminal, runs the session around the door's
// body, and turns the unwinding halt into the exit code (or a second stop signal
// into the end by that signal).
#include <cstdio>
#include <string>

#include "api/usage.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/host/console/attach_server.h"
#include "platform/host/console/console.h"
#include "platform/host/console/console_select.h"
#include "platform/host/node_folder.h"
#include "platform/host/signals.h"
#include "platform/host/wire/wires.h"
#include "platform/platform.h"
#include "session/run_session.h"
#include "session/startup.h"
#include "velmar/door.h"

namespace velmar {

int run(int argc, char** argv, char** envp, const Door& door) {
    // A question about the program is answered before anything is touched.
    if (const std::string answer = informationAsked(door, argc, argv); !answer.empty())
        return std::fputs(answer.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    platform::resetMachine();  // power-up: the BIOS's vectors, DOS's handles
    platform::captureProcess(argc, argv, envp);
    // A wrong command line ends as the session ends it, with its own lines on the
    // screen; the whole usage goes to stderr beside them.
    if (!commandLineIsValid(platform::commandArguments()))
        std::fputs(usageText(door, argc >= 1 && argv[0] != nullptr ? argv[0] : "").c_str(), stderr);
    // The node folder (SYSTEM_DIR is argv[2]) before anything: one that another door
    // holds is left to it, no wire, terminal or console socket taken up, and the
    // session ends at once saying so.
    const std::string node = argc >= 3 ? platform::hostPathOf(argv[2]) : std::string();
    if (platform::holdNodeFolder(node)) {
        // Wires first: a caller on stdio takes the terminal away from the sysop's screen.
        // A wire that cannot be set up is the start-up's fatal error, said there whole.
        const platform::WireSetup wires = platform::attachWiresFromEnvironment(platform::environmentEntries());
        platform::installConsoleFromEnvironment(platform::environmentEntries(), wires.stdioInUse);
        // Headless or not, a sysop may attach from another terminal.
        if (argc >= 3) platform::offerConsoleFromEnvironment(platform::environmentEntries(), node);
    }
    // After the wires: a door still waiting for its caller (listen:) has no call to
    // end and goes as the signal says.
    platform::installEndSignals();
    int code = 0;
    int endingSignal = 0;
    try {
        runSession(door.body);
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    } catch (const platform::SignalEnd& e) {
        endingSignal = e.signal;  // a second signal: no more log-off
    }
    platform::detachWires();               // the caller's last bytes, then the line let go
    platform::setConsoleBackend(nullptr);  // gives the terminal back
    platform::withdrawConsole();           // the attached sysops let go, the socket removed
    if (endingSignal != 0) platform::endBySignal(endingSignal);
    return code;
}

}  // namespace velmar
