// The whole-door rig: runs the door in-process in a temporary node directory, on
// the virtual clock, with scripted local keys, and hands back the exit code, the
// local screen as text lines and the node's files afterwards. The rig powers the
// machine up when it is made and again when it goes; a caller's wire is plugged
// in between (attachTestWire).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "temp_dir.h"
#include "test_wire.h"

class DoorRig {
public:
    explicit DoorRig(const platform::DateTime& start = {2026, 12, 22, 10, 0, 0, 0});
    ~DoorRig();
    DoorRig(const DoorRig&) = delete;
    DoorRig& operator=(const DoorRig&) = delete;

    const TempDir& node() const { return dir_; }
    // Copies the repository's sample node (demo/) into the node directory.
    void useDemoNode();
    void writeFile(std::string_view relativePath, std::string_view bytes);
    std::string readFile(std::string_view relativePath) const;
    bool fileExists(std::string_view relativePath) const;
    void setEnvironment(std::vector<std::string> entries) { environment_ = std::move(entries); }
    // A sysop sees the local screen (a terminal drawn for him); without this the rig
    // runs headless, as a door under a BBS usually does.
    void sysopWatches();
    // Plugs a fresh test wire into COM1 (index 0) or COM2: the caller's line.
    TestWire& callerLine(int index = 0);
    // Every byte the caller has received on the COM1 test wire so far.
    std::string callerReceived() const;
    // The same without handing over what the UART has queued: what has really left.
    std::string callerReceivedUnflushed() const;

    // Each step is typed when the door next waits with the keyboard empty (and the
    // caller's earlier bytes taken off the wire).
    void type(std::string_view keys);
    void typeExtended(std::uint8_t scanCode);
    // The caller sends these bytes on the test wire attached to COM1.
    void callerSends(std::string_view bytes);
    // The caller's carrier on the COM1 test wire goes away (he hangs up).
    void dropCarrier();
    // The COM1 test wire's line ends for good (the caller's socket closed).
    void endLine();
    // Lets the door wait this long (virtual time) before the next step is typed.
    void wait(int seconds);

    // Runs the door with these arguments to its end; returns the exit code. The door
    // still waiting long after the script has ended fails the run.
    int run(const std::vector<std::string>& arguments);
    // The same with another door's body in the session in place of Quorla's.
    int run(const std::vector<std::string>& arguments, void (*body)());

    // The screen as it stood before each step was typed, and at the end.
    const std::vector<std::vector<std::string>>& screensBeforeSteps() const { return snapshots_; }
    std::vector<std::string> finalScreen() const { return final_; }
    // True when some snapshot or the final screen holds the text on one row.
    bool showed(std::string_view text) const;
    // Every row of every snapshot and the final screen, in order, trailing blanks cut.
    std::vector<std::string> allRows() const;
    // The local screen text at the end, rows joined with "\n", trailing blanks cut.
    std::string finalText() const;
    platform::DateTime clockAtEnd() const { return end_; }

private:
    struct Step {
        std::string keys;
        bool extended = false;
        std::uint8_t scan = 0;
        int waitSeconds = 0;
        bool caller = false;
        bool dropCarrier = false;
        bool endLine = false;
    };
    void onIdle(std::int64_t now);

    TempDir dir_;
    std::string previousDirectory_;
    platform::DateTime start_;
    platform::DateTime end_;
    std::vector<std::string> environment_;
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    std::int64_t waitUntil_ = 0;
    std::int64_t scriptEndedAt_ = -1;
    std::vector<std::vector<std::string>> snapshots_;
    std::vector<std::string> final_;
};
