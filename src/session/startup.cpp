// Start-up: every session variable to a known value, the command line, a local or
// a remote caller, the port, the status line, the debug capture and the event check.
#include "session/startup.h"

#include <string>

#include "files/dos_file.h"
#include "files/text_file.h"
#include "hostfiles/pcbdat.h"
#include "hostfiles/pcbsys.h"
#include "hostfiles/users.h"
#include "io/call_time.h"
#include "io/input.h"
#include "io/serial_driver.h"
#include "local/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/dos/text_rec.h"
#include "platform/host/console/attach_server.h"
#include "platform/host/console/console_select.h"
#include "platform/host/node_folder.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/com_ports.h"
#include "session/fatal_error.h"
#include "session/wiring.h"
#include "state/session_state.h"
#include "sysop/capture.h"
#include "sysop/status_line.h"
#include "util/datetime.h"
#include "util/environment.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t ATTR_BRIGHT_WHITE = 0x0F;
constexpr std::int16_t LOCAL_TIME_ALLOWED = 120;
constexpr std::uint8_t LOCAL_PAGE_LENGTH = 22;

std::string_view argument(std::size_t i) {
    const auto& args = platform::commandArguments();
    return i < args.size() ? std::string_view(args[i]) : std::string_view();
}

void setUpLocalSession() {
    auto& s = g.session;
    auto& h = g.host;
    s.sessionMode = 'K';
    s.startDirectory = platform::dosCurrentDirectory();
    h.connectSpeedText = "Local";
    h.callerFullName = "SYSOP";
    h.callerFirstName = "SYSOP";
    setText(h.pcbSys, pcbsys::logonTime, timeString());
    setText(h.pcbSys, pcbsys::callerAlarmFlag, "-1");
    setWord(h.pcbSys, pcbsys::userRecordNumber, 1);
    setWord(h.pcbSys, pcbsys::creditMinutes, 0);
    setWord(h.pcbSys, pcbsys::logonMinute, static_cast<std::uint16_t>(static_cast<long>(secondsSinceMidnight()) / 60));
    setWord(h.pcbSys, pcbsys::timeAllowed, LOCAL_TIME_ALLOWED);
    setWord(h.pcbSys, pcbsys::timeAdjust, 0);
    setByte(h.pcbSys, pcbsys::conference, 0);
    setByte(h.pcbSys, pcbsys::graphicsCode, 'N');
    h.graphicsMode = false;
    readPcbDat();
    loadCallerRecord();
    setByte(h.user, users::pageLength, LOCAL_PAGE_LENGTH);
    if (h.pcbDat.localGraphics) {
        h.graphicsMode = true;
        setByte(h.pcbSys, pcbsys::graphicsCode, 'Y');
    }
}

void readConfigFirstLine() {
    g.session.startDirectory = platform::dosCurrentDirectory();
    g.io.hostEcho = false;
    g.io.useBios = true;
    if (g.session.configFileName == "NONE") return;
    platform::TextRec f;
    assignFile(f, g.session.configFileName);
    if (platform::tryReset(f) != 0) cannotOpen();
    PString<255> line;
    readLine(f, line);
    upcaseInPlace(line);
    if (!g.host.localCaller) {
        switch (line.first()) {
            case 'I':
            case 'H': g.io.useBios = false; break;
            case 'P': g.io.hostEcho = true; break;
            default: break;
        }
    }
    platform::close(f);
}

// A mistake in the set-up is a fatal start-up error, naming the variable and its
// value: a caller's port without its wire has no carrier, and the call would end
// as though a live caller had hung up.
void checkSetUp() {
    if (const std::string& console = platform::consoleSetupComplaint(); !console.empty()) fatalError(console);
    for (int index = 0; index < platform::COM_PORT_COUNT; ++index)
        if (const std::string& complaint = platform::wireComplaint(index); !complaint.empty()) fatalError(complaint);
    if (g.session.localMode || g.host.localCaller) return;
    const int index = g.host.comPortIndex == 1 ? 1 : 0;  // "no port" answers at COM1's addresses
    if (platform::attachedWire(index) != nullptr) return;
    fatalError("No wire on COM" + std::to_string(index + 1) + ": " + platform::wireVariable(index) +
               " is not set (use " + std::string(platform::WIRE_FORMS) + ")");
}

// A local caller's keys come from the sysop's keyboard alone. Without a terminal
// (headless, stdin not one) and nobody attached, the session would wait silently
// for keys that cannot come, up to its keyboard timeout: the one who started it is
// told at once, and how a keyboard can reach it.
void warnWhenNoKeyboard() {
    if ((!g.session.localMode && !g.host.localCaller) || platform::sysopWatching()) return;
    std::string text = "No keyboard reaches this local session: there is no sysop's terminal "
                       "(VELCONSOLE=none, or stdin and stdout are no terminal). ";
    const platform::AttachAdvice attach = platform::attachAdvice(platform::hostFileNameOf(g.session.systemDirectory));
    if (attach.command.empty())
        text += "Its console is not offered for velnode attach either (VELATTACH=off, or it could not be), "
                "so nothing can reach it before the keyboard timeout.";
    else
        text += "Attach a terminal with: " + attach.command + " (the console socket " + attach.socket + ")";
    standardErrorLine(text);
}

}  // namespace

void initSessionDefaults() {
    auto& s = g.session;
    auto& h = g.host;
    initPcbSysRecord();
    h.user.fill(0);
    h.connectSpeedText.clear();
    h.callerFullName.clear();
    h.callerFirstName.clear();
    h.scratchName.clear();
    h.captureFileName.clear();
    s.startDirectory.clear();
    g.io.inputLine.clear();
    g.io.lineCounter = 0;
    s.hangupRequested = false;
    s.handingBack = false;
    g.sysop.inputFromFile = false;
    s.logoffState = -99;
    initTimeModes();
    s.configFileName = argument(0);
    s.systemDirectory = argument(1);
    // A root such as C:\ loses its backslash, so names join as C:\PCBOARD.SYS; any
    // other three-character directory (PCB) is a directory and stays whole.
    if (s.systemDirectory.length() == 3 && s.systemDirectory[2] == '\\') s.systemDirectory.truncate(2);
    g.io.commandWord = argument(2);
    s.sessionMode = g.io.commandWord.empty() ? REMOTE_SESSION : g.io.commandWord.first();
    setHeapString(h.pcbDat.callerLogPath, "");
    s.doorBatPath = makePath(s.systemDirectory, "$DOOR.BAT");
    s.pcbSysPath = makePath(s.systemDirectory, "PCBOARD.SYS");
}

void initUnits() {
    initConsole();
    initSessionDefaults();
    ringReset(g.io.rxRing);
    ringReset(g.io.txRing);
    g.sysop.captureEnabled = false;
    installHooks();
}

bool commandLineIsValid(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "LOCAL");
}

void startUp() {
    auto& s = g.session;
    s.programName = "Velmar";
    installExitHook();
    if (commandLineIsValid(platform::commandArguments())) {
        s.localMode = platform::commandArguments().size() == 3;
    } else {
        consoleWriteLine();
        consoleWriteLine("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
        consoleWriteLine("Example: velmar velmar.cnf c:\\pcb2 LOCAL");
        fatalError(" Invalid command parameters");
    }
    // Another door's node: not a byte of it is read or written.
    if (const std::string& held = platform::nodeFolderRefusal(); !held.empty()) refuseStart(held);
    if (s.localMode) {
        setUpLocalSession();
    } else {
        readPcbSys();
        readPcbDat();
        readConfigFirstLine();
        loadCallerRecord();
    }
    setTextAttr(ATTR_BRIGHT_WHITE);
    checkSetUp();
    warnWhenNoKeyboard();
    openPort();
    checkCarrier();
    statusLineOn();
    buildSessionFileNames();
    // startCapture switches capture on once its file is open.
    g.sysop.captureEnabled = false;
    if (getEnv("VELDEBUG=") == "ON") startCapture();
    g.io.inputLine.clear();
    g.io.commandWord.clear();
    if (g.sysop.captureEnabled) {
        platform::writeLine(g.sysop.captureFile, dateString() + " " + timeString() + " (" + g.host.connectSpeedText +
                                                     ") " + g.host.callerFullName);
    }
    checkEventTime(true);
}
