// The session's variables: one SessionState, grouped by the folder that owns each
// field. Only plain data lives here, so every folder may include it; tests reset it
// between cases with resetSessionState().
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos/text_rec.h"
#include "platform/machine/cpu.h"
#include "state/keys.h"
#include "util/flag_set.h"
#include "util/heap_string.h"
#include "util/path_text.h"
#include "util/pstring.h"

constexpr std::size_t PCBSYS_SIZE = 128;
constexpr std::size_t USERS_RECORD_SIZE = 400;
constexpr std::size_t RING_SIZE = 3000;
constexpr int TIME_MODE_COUNT = 44;  // "0" (48) to "[" (91)

// lineCounter: at or above LINE_COUNT_STOP a display stops; an abort (Ctrl-K, a
// No at "More:", the sysop's keys) sets LINE_COUNT_STOPPED; non-stop (any value below
// 0) never pages and is not counted by line ends.
constexpr std::int16_t LINE_COUNT_STOP = 1000;
constexpr std::int16_t LINE_COUNT_STOPPED = 2000;
constexpr std::int16_t LINE_COUNT_NON_STOP = -30000;
// sessionMode of a call from PCBoard; logoffState once the log-off accounting ran.
constexpr char REMOTE_SESSION = '-';
constexpr std::int16_t LOGGED_OFF = -77;

using PcbSysRecord = std::array<std::uint8_t, PCBSYS_SIZE>;
using UserRecord = std::array<std::uint8_t, USERS_RECORD_SIZE>;

// A circular byte queue; positions count from 1 as the drivers state them.
struct RingBuffer {
    std::array<std::uint8_t, RING_SIZE + 1> data{};  // data[1..RING_SIZE]
    std::int16_t nextIn = 1;
    std::int16_t nextOut = 1;
    std::int16_t count = 0;
};

struct PcbDatSettings {
    std::uint16_t keyboardTimeout = 0;  // minutes, 0 for none; PCBoard counts them unsigned
    bool localGraphics = false;
    bool offHookOnExit = false;
    bool eightBitInput = false;
    bool sysopExitFlag = false;
    bool escInInput = false;
    bool networkNode = false;
    std::int16_t highestConference = 0;
    bool eventActive = false;
    std::int16_t eventMargin = 0;
    bool noEventReduction = false;
    PString<7> eventTime;
    HeapString sysopName;
    HeapString boardName;
    HeapString usersPath;
    HeapString callerLogPath;
    HeapString goodbyeFile;
    HeapString offHookCommand;
    HeapString nodeId;
    HeapString printerPort;
    std::array<HeapString, 10> sysopMacros;
};

// src/session: start-up, shutdown, fatal errors.
struct SessionFolderState {
    PathText configFileName;
    PathText systemDirectory;
    PathText doorBatPath;
    PathText pcbSysPath;
    PathText startDirectory;
    PString<20> programName = "Veldane";
    bool localMode = false;
    char sessionMode = REMOTE_SESSION;
    bool hangupRequested = false;
    bool closingFileShown = false;  // the log-off shows the closing file despite the hang-up request
    bool handingBack = false;       // the caller is on his way back to PCBoard: his line is PCBoard's again
    std::int16_t logoffState = -99;
    bool eventRan = false;
    bool exitHookInstalled = false;
};

// src/hostfiles: PCBoard's files, time accounting, checked file operations.
struct HostfilesState {
    // Time accounting.
    double lastSettle = 0;
    double timeRate = 1.0;
    char timeMode = '0';
    bool limitGuard = false;
    bool creditGuard = false;
    // Derived from PCBOARD.SYS.
    bool localCaller = true;
    bool graphicsMode = false;
    // Derived from PCBOARD.DAT and the caller's record.
    bool sevenBitLink = false;
    std::int16_t comPortIndex = 0;
    PcbDatSettings pcbDat;
    PcbSysRecord pcbSys{};
    PString<8> connectSpeedText;
    PString<30> callerFullName;
    PString<20> callerFirstName;
    PString<10> defaultColor = "none";
    PString<30> scratchName;
    PString<30> captureFileName;
    UserRecord user{};
    std::array<double, TIME_MODE_COUNT> timeModeRates{};
    // Checked file operations.
    PathText lastFileName;
};

// src/io: output, serial drivers, console, input, prompts.
struct IoState {
    // Output path.
    // Red, green, yellow, blue, magenta, cyan, white, gray: until a colour file replaces them.
    std::array<PString<10>, 8> colorTable{"1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0;37"};
    PString<10> lastColorSent = "none";
    PString<128> typeAhead;
    platform::TextRec dosOutput;  // consoleOutput is the run time's standard output
    // Input.
    PString<255> inputLine;
    PString<255> commandWord;
    // Serial drivers.
    RingBuffer rxRing;
    RingBuffer txRing;
    std::int16_t lineCounter = 0;
    bool useBios = true;
    bool hostEcho = false;
    std::uint8_t xoffChar = KEY_CTRL_S;
    std::int16_t currentPort = 0;
    std::uint16_t uartBase = 0xFFFF;
    std::uint8_t irqVector = 0;
    std::uint8_t irqMask = 0;
    platform::InterruptHandler savedVector = nullptr;  // null: the driver's handler is not installed
    bool outputPaused = false;
    bool txActive = false;
    bool transmitGuard = false;
    // openPort has run: only from then on is there a carrier that can be lost.
    bool portOpened = false;
    // Console.
    std::uint8_t windowBottom = 25;
    std::uint8_t textAttr = 0x0F;
    std::uint8_t pendingScanCode = 0;
    bool lastKeyRemote = false;
    std::int16_t lastWarnedMinutes = 99;
    bool carrierCheckRunning = false;
};

// src/sysop: display files, status line, sysop keys, chat, shell, capture.
struct SysopState {
    bool statusLineShown = false;
    int statusPage = 0;  // the StatusPage drawn last, which a redraw after a wipe brings back
    bool chatActive = false;
    bool captureEnabled = false;
    bool inputFromFile = false;
    platform::TextRec captureFile;
    platform::TextRec inputFile;
};

struct SessionState {
    SessionFolderState session;
    HostfilesState host;
    IoState io;
    SysopState sysop;
};

extern SessionState g;

// Releases what the state holds on the heap and puts every field back to its
// start value.
void resetSessionState();
