#include "io/input.h"

#include <algorithm>
#include <optional>
#include <string>

#include "io/call_time.h"
#include "io/caller_log.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "local/console.h"
#include "platform/dos/text_rec.h"
#include "platform/host/signals.h"
#include "state/hooks.h"
#include "state/keys.h"
#include "state/session_state.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t BIT_7 = 0x80;
// While getKey waits no received byte pauses output, so a caller's Ctrl-S is a key.
constexpr std::uint8_t XOFF_NONE = 0xFF;

constexpr int STATUS_PAGE_CALLER = 0;
constexpr char TIME_MODE_IDLE = '0';
constexpr std::int16_t CAUTION_BELOW_MINUTES = 5;
constexpr int TAB_WIDTH = 8;
constexpr int LAST_ECHO_COLUMN = 78;
constexpr int INPUT_CAPACITY = 255;
constexpr long CLOCK_SANE_SECONDS = 9999;
constexpr long HUNDREDTHS_PER_SECOND = 100;
constexpr int MS_PER_HUNDREDTH = 10;
// With no keyboard timeout and no time limit nothing is due at any moment; only
// input ends the wait, and the clock is looked at this often all the same.
constexpr long NOTHING_DUE_HUNDREDTHS = 60 * HUNDREDTHS_PER_SECOND;
// The seconds within each minute at which the idle wait redraws the status line
// (and, past the first minute, beeps).
constexpr int IDLE_MARKS[] = {2, 30, 58};
constexpr long IDLE_MODE_AFTER_SECONDS = 30;
constexpr long BEEP_AFTER_SECONDS = 60;

constexpr std::string_view LINE_FULL_ANSWER = "\a\x18\b \b";
constexpr std::string_view CONTROL_KEY_ANSWER = "\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b      \b\b\b\b\b\b";
constexpr std::string_view ERASE_ECHO = "\b \b";

bool isWordDelimiter(char c) { return c == ' ' || c == ';' || c == ','; }

bool isIdleMark(long seconds) {
    for (int mark : IDLE_MARKS)
        if (seconds % 60 == mark) return true;
    return false;
}

// The host echoes what the caller types; take that echo off the local screen.
void eraseHostEcho(std::uint8_t key) {
    if (key >= KEY_SPACE) dosOutputWrite(ERASE_ECHO);
    else if (key == KEY_BACKSPACE) dosOutputWrite(" ");
}

// One look at the sysop's keyboard: its key, or nothing to act on for an extended
// key (handed to the sysop keys) or a 227.
std::optional<std::uint8_t> localKey() {
    if (!keyPressed()) return std::nullopt;
    g.io.lastKeyRemote = false;
    const std::uint8_t key = readKey();
    if (key == KEY_EXTENDED) {
        handOverExtendedKey();
        return NOTHING_KEY;
    }
    return key == CARRIER_LOST_KEY ? NOTHING_KEY : key;
}

// What one look at the caller's line found: a key (or the end of the call), or
// nothing yet; `tookByte` when the port handed out a byte that was not a key.
struct CallerLook {
    bool done = false;
    std::uint8_t key = 0;
    bool tookByte = false;
};

// The carrier watch is where the system's signals are read. A SIGHUP with a caller
// on the line is his lost carrier, which the watch then finds; any other signal
// ends the call with a line of its own in the caller log.
void stopOnEndSignal() {
    const platform::EndSignal signal = platform::takeEndSignal();
    auto& session = g.session;
    if (signal == platform::EndSignal::None || session.hangupRequested || session.handingBack ||
        session.logoffState == LOGGED_OFF)
        return;
    if (signal == platform::EndSignal::Hangup && !g.host.localCaller) return;
    // Set before the line goes out: the watch that its output reaches finds the call ending.
    session.hangupRequested = true;
    newLine();
    logMessage(std::string("Stopped by the system (") + platform::endSignalName(signal) + ")", true);
}

}  // namespace

bool lineHeld() { return carrierDetect() && platform::receivedEndSignal() != platform::EndSignal::Hangup; }

namespace {

CallerLook callerKey() {
    auto& io = g.io;
    io.lastKeyRemote = true;
    if (!lineHeld()) {
        checkCarrier();
        if (!lineHeld()) return {true, CARRIER_LOST_KEY};
    }
    if (!charAvailable()) return {};
    const std::uint8_t key = readChar();
    // A 227 from the driver is not a key: the next pass finds the carrier gone.
    if (key == CARRIER_LOST_KEY) return {false, 0, true};
    if (io.hostEcho) eraseHostEcho(key);
    return {true, key};
}

class Line {
public:
    Line(char* data, std::size_t& length, int maximum) : data_(data), length_(length), maximum_(maximum) {}

    void store(std::uint8_t key) {
        if (static_cast<int>(length_) >= maximum_) {
            displayText(LINE_FULL_ANSWER);
            return;
        }
        if (whereX() > LAST_ECHO_COLUMN) newLine();
        if (!g.host.pcbDat.eightBitInput) key = static_cast<std::uint8_t>(key & ~BIT_7);
        data_[length_++] = static_cast<char>(key);
        displayText(std::string_view(&data_[length_ - 1], 1));
    }

    void tab() {
        do store(KEY_SPACE);
        while (static_cast<int>(length_) < maximum_ && length_ % TAB_WIDTH != 0);
    }

    void backspace() {
        if (length_ == 0) return;
        --length_;
        displayText(ERASE_ECHO);
    }

    void setEnding() {
        data_[0] = static_cast<char>(CARRIER_LOST_KEY);
        length_ = 1;
    }

private:
    char* data_;
    std::size_t& length_;
    int maximum_;
};

void cautionAutoDisconnect() {
    const std::int16_t m = minutesLeft();
    if (m == g.io.lastWarnedMinutes || g.session.sessionMode != REMOTE_SESSION) return;
    g.io.lastWarnedMinutes = m;
    if (m >= CAUTION_BELOW_MINUTES) return;
    newLine();
    newLine();
    displayLine(colorRed() + "CAUTION: Auto-Disconnect in (" + intToStr(m) + ") min.!");
    displayLine("\a");
}

// A key typed ahead during output, first come first served.
std::optional<std::uint8_t> typeAheadKey() {
    auto& typeAhead = g.io.typeAhead;
    if (typeAhead.empty()) return std::nullopt;
    const auto key = typeAhead.byte(0);
    typeAhead.erase(0, 1);
    return key;
}

// The sysop's input file (Alt-I) types for the caller until it ends.
std::optional<std::uint8_t> inputFileKey() {
    auto& sysop = g.sysop;
    if (!sysop.inputFromFile) return std::nullopt;
    if (platform::eof(sysop.inputFile)) {
        platform::close(sysop.inputFile);
        sysop.inputFromFile = false;
        return std::nullopt;
    }
    g.io.lastKeyRemote = false;
    return static_cast<std::uint8_t>(platform::readChar(sysop.inputFile));
}

// The call is ending, or a signal or the time limit ends it now: no key will come.
bool callEnding() {
    stopOnEndSignal();
    if (g.session.hangupRequested) {
        g.io.lastKeyRemote = false;
        return true;
    }
    checkTimeLimit();
    return g.session.hangupRequested;
}

// How long one wait for a key has lasted, in whole seconds. A clock that jumps
// (midnight) starts the count again. Counted in the clock's hundredths, so that a
// wait that sleeps to the next second finds it begun.
class KeyWait {
public:
    KeyWait() : start_(hundredthsSinceMidnight()), now_(start_) {}
    // `now`: the clock's hundredths since midnight, as the pass read them.
    long seconds(long now) {
        now_ = now;
        const long elapsed = now_ - start_;
        if (elapsed < 0 || elapsed > CLOCK_SANE_SECONDS * HUNDREDTHS_PER_SECOND) {
            start_ = now_;
            return 0;
        }
        return elapsed / HUNDREDTHS_PER_SECOND;
    }
    // True once for each second the count moves to.
    bool newSecond(long seconds) {
        const bool changed = seconds != lastSecond_;
        lastSecond_ = seconds;
        return changed;
    }
    // The count starts again from the last look at the clock.
    void restart() { start_ = now_; }
    long now() const { return now_; }
    // From the last look at the clock until the count moves to its next second.
    long hundredthsToNextSecond() const { return (lastSecond_ + 1) * HUNDREDTHS_PER_SECOND - (now_ - start_); }

private:
    long start_;
    long now_;
    long lastSecond_ = 0;
};

// PCBOARD.DAT's keyboard timeout (minutes, 0 for none) has run out: the call ends.
bool keyboardTimedOut(long seconds) {
    const long timeout = g.host.pcbDat.keyboardTimeout;
    if (timeout == 0 || seconds / 60 < timeout) return false;
    newLine();
    logMessage("Keyboard Time Expired!", true);
    g.session.hangupRequested = true;
    return true;
}

// At the marks of each idle minute: the status line redrawn, idle time charged
// after half a minute, and past the first minute a beep. False when the second
// is no mark, so nothing was done.
bool atIdleMark(long seconds, KeyWait& wait) {
    if (g.host.pcbDat.keyboardTimeout == 0 || !isIdleMark(seconds)) return false;
    callStatusRedraw(STATUS_PAGE_CALLER);
    if (seconds >= IDLE_MODE_AFTER_SECONDS) {
        setTimeMode(TIME_MODE_IDLE);
        // During chat the keyboard timeout never runs out and never beeps.
        if (g.sysop.chatActive) wait.restart();
    }
    if (seconds > BEEP_AFTER_SECONDS) displayText("\a");
    return true;
}

// How long the wait may sleep: to the next second of its count while a keyboard
// timeout runs, and no later than the next moment the time limit can end the call
// (looked for from `passBegan`, before the pass checked it).
int sleepUntilDueMs(const KeyWait& wait, long passBegan) {
    long sleep = NOTHING_DUE_HUNDREDTHS;
    if (g.host.pcbDat.keyboardTimeout != 0) sleep = std::min(sleep, wait.hundredthsToNextSecond());
    const long limit = hundredthsToTimeLimitMoment(passBegan);
    if (limit >= 0) sleep = std::min(sleep, passBegan + limit - wait.now());
    return static_cast<int>(std::max(sleep, 0L) * MS_PER_HUNDREDTH);
}

}  // namespace

std::uint8_t getKey() {
    const char mode = g.host.timeMode;
    auto give = [mode](std::uint8_t key) {
        setTimeMode(mode);
        return key;
    };

    if (const auto key = typeAheadKey()) return give(*key);
    if (const auto key = inputFileKey()) return give(*key);

    flushOutput();
    g.io.xoffChar = XOFF_NONE;
    KeyWait wait;
    for (;;) {
        const long passBegan = hundredthsSinceMidnight();
        if (callEnding()) return give(CARRIER_LOST_KEY);
        if (const auto key = localKey()) return give(*key);
        const CallerLook look = g.host.localCaller ? CallerLook{} : callerKey();
        if (look.done) return give(look.key);
        const long seconds = wait.seconds(passBegan);
        if (wait.newSecond(seconds)) {
            if (keyboardTimedOut(seconds)) return give(CARRIER_LOST_KEY);
            // What a mark did (output, time charged, the count restarted) is looked
            // at by another pass; a second that is no mark changed nothing this pass
            // saw, so the door sleeps at once: one pass per wake.
            if (atIdleMark(seconds, wait)) continue;
        }
        // Under the BIOS driver a caller's E3h comes out of the port as 227; a wait
        // for each would let a run of them stall the door for minutes.
        if (!look.tookByte) giveUpTimeSliceFor(sleepUntilDueMs(wait, passBegan));
    }
}

void inputTextInto(char* data, std::size_t& length, int maximum) {
    auto& io = g.io;
    if (maximum > INPUT_CAPACITY) maximum = INPUT_CAPACITY;
    length = 0;
    Line line(data, length, maximum);
    displayDefaultColor();
    // Keys typed during an aborted display, and the Enter the abort queued, are dropped.
    if (io.lineCounter > LINE_COUNT_STOP) io.typeAhead.clear();
    io.lineCounter = 1;

    std::uint8_t key = 0;
    do {
        key = getKey();
        switch (key) {
            case KEY_ENTER:
            case KEY_LINE_FEED:
            case NOTHING_KEY:
                break;
            case KEY_ESC:
                if (g.host.pcbDat.escInInput) line.store(key);
                break;
            case KEY_TAB:
                line.tab();
                break;
            case KEY_BACKSPACE:
            case KEY_DELETE:
                line.backspace();
                break;
            case KEY_CTRL_K:
                abortOutput();
                break;
            case CARRIER_LOST_KEY:
                checkCarrier();
                line.setEnding();
                return;
            default:
                if (key >= KEY_SPACE) line.store(key);
                else displayText(CONTROL_KEY_ANSWER);
                break;
        }
    } while (key != KEY_ENTER && !g.session.hangupRequested);

    cautionAutoDisconnect();
}

void getInputLine() {
    auto& line = g.io.inputLine;
    inputText(line, INPUT_CAPACITY);
    upcaseInPlace(line);
    newLine();
    std::size_t p = line.find(" NS");
    if (p == PString<255>::npos) p = line.find(";NS");
    // Only a suffix counts; its blank or semicolon goes with it.
    if (p != PString<255>::npos && p + 3 == line.length()) {
        line.truncate(p);
        g.io.lineCounter = LINE_COUNT_NON_STOP;
    }
}

PString<128> nextWordOf(PString<255>& text) {
    std::size_t lead = 0;
    while (lead < text.length() && text[lead] == ' ') ++lead;
    text.erase(0, lead);
    std::size_t end = 0;
    while (end < text.length() && !isWordDelimiter(text[end])) ++end;
    PString<128> word(text.view().substr(0, end));
    text.erase(0, end + 1);
    return word;
}

void takeCommandWord() { g.io.commandWord = nextWord(g.io.inputLine); }

void checkCarrier() {
    auto& io = g.io;
    auto& session = g.session;
    // Its own output can bring it back here.
    if (io.carrierCheckRunning) return;
    stopOnEndSignal();
    // Before the port is opened no line has come up: a start-up that fails then (a
    // port without its wire, a missing file) is that mistake, not a caller who left.
    if (!io.portOpened || g.host.localCaller || lineHeld() || session.hangupRequested || session.handingBack ||
        session.logoffState == LOGGED_OFF)
        return;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(io.carrierCheckRunning);

    // A short drop is forgiven; a line gone for good has none to wait for.
    if (!lineGoneForGood()) {
        delayMs(2000);
        if (lineHeld()) return;
    }
    if (session.sessionMode == REMOTE_SESSION) {
        newLine();
        logMessage("Carrier Lost ...", true);
    }
    session.hangupRequested = true;
}

void goOffHook() {
    if (g.host.localCaller) return;
    newLine();
    dosOutputWrite("Going Off-Hook ...");
    newLine();
    // After the door's own hang-up a socket is gone, and no modem waits for the command.
    const bool paced = modemPausesNeeded();
    auto pause = [paced](double ms) {
        if (paced) delayMs(ms);
    };
    pause(500);
    raiseDtr();
    pause(1000);
    writeString("\r");
    flushOutput();
    pause(1000);
    writeString(g.host.pcbDat.offHookCommand.view());
    writeString("\r");
    flushOutput();
    pause(2000);
    lowerDtr();
    pause(500);
}
