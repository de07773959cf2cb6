// What the fuzz targets share: a scratch directory that is the process's current
// directory, the machine and the session made fresh for every input, the fatal
// paths turned into one exception the target catches, and a caller's line that
// hands the input over and hangs up once it has run dry.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fresh_machine.h"
#include "hostfiles/pcbsys.h"
#include "io/call_time.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "platform/dos/runtime.h"
#include "platform/host/clock.h"
#include "platform/host/wire/wires.h"
#include "state/hooks.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "sysop/status_line.h"
#include "util/text.h"

namespace fuzz {

// The door ended through its fatal path: for a file it must refuse, that is the
// reader doing its job, not a fault.
struct FatalEnd {};

// A calm weekday noon, far from midnight, so no input meets the date change.
constexpr platform::DateTime NOON{2024, 3, 15, 12, 0, 0, 0};
constexpr std::int16_t MINUTES_ALLOWED = 60;

// The input taken from the front: a few choices, then the rest as bytes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(reinterpret_cast<const char*>(data)), size_(size) {}
    // The next byte, 0 once the input is used up.
    std::uint8_t take() { return pos_ < size_ ? static_cast<std::uint8_t>(data_[pos_++]) : 0; }
    bool flag() { return (take() & 1u) != 0; }
    // Up to n bytes.
    std::string_view bytes(std::size_t n) {
        const std::size_t got = std::min(n, size_ - pos_);
        std::string_view v(data_ + pos_, got);
        pos_ += got;
        return v;
    }
    std::string_view rest() { return bytes(size_ - pos_); }
    std::size_t left() const { return size_ - pos_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// One of the choices packed into an option byte of the input.
inline bool optionSet(std::uint8_t options, int option) { return (options >> option & 1u) != 0; }

// The directory every target's files go to, made on first use and removed when
// the process ends; it is the current directory from then on, since the door reads
// its own files (VELCOLOR, screens, the configuration) from there.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "velfuzzXXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed in " + templ);
        std::filesystem::current_path(templ);
        static std::string removed;
        removed = templ;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::current_path("/", ec);
            std::filesystem::remove_all(removed, ec);
        });
        return templ;
    }();
    return dir;
}

inline void writeFile(std::string_view name, std::string_view bytes) {
    std::ofstream out(scratch() + "/" + std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] inline void throwFatalEnd(std::string_view) { throw FatalEnd{}; }

// Power-up and the session's start values, as the door has them before it reads
// its files: PCBoard's files in the scratch directory, a caller with an hour.
inline platform::VirtualClock& freshSession() {
    const std::string& dir = scratch();
    // The clock first: the old one's hooks name the wire that freshMachine unplugs.
    platform::VirtualClock& clock = platform::useVirtualClock(NOON);
    freshMachine();
    hooks.fatalError = throwFatalEnd;
    initPcbSysRecord();
    initTimeModes();
    setDefaultColorTable();
    auto& session = g.session;
    session.systemDirectory = dir;
    session.pcbSysPath = makePath(dir, "PCBOARD.SYS");
    session.doorBatPath = makePath(dir, "$DOOR.BAT");
    auto& rec = g.host.pcbSys;
    setText(rec, pcbsys::callerAlarmFlag, " 0");
    setText(rec, pcbsys::printerFlag, " 0");
    setWord(rec, pcbsys::logonMinute, static_cast<std::uint16_t>(NOON.hour * 60));
    setWord(rec, pcbsys::timeAllowed, MINUTES_ALLOWED);
    return clock;
}

// Runs one input's work: the door's own ends (a fatal error, a halt) are outcomes,
// everything else that escapes is a fault and crashes the target.
template <typename Body>
void survive(Body&& body) {
    try {
        body();
    } catch (const FatalEnd&) {
    } catch (const platform::ProcessExit&) {
    }
}

// The sysop's status rows, every page of them: where the values of PCBoard's
// files reach the local screen.
inline void drawEveryStatusPage() {
    statusLineOn();
    for (int page : {PAGE_CALLER, PAGE_HELP, PAGE_ACCOUNT, PAGE_CONFERENCES}) drawStatusLine(page);
    statusLineOff();
}

// The caller's line: it hands over its bytes, takes everything sent, and loses the
// carrier once its bytes are gone and the door has waited a few time slices with
// nothing to send, so that a door waiting for keys always comes to an end.
class FuzzWire : public platform::HostWire {
public:
    static constexpr int IDLE_SLICES_BEFORE_HANGUP = 4;

    explicit FuzzWire(std::string_view keys) : keys_(keys) {}
    bool receiveByte(std::uint8_t& b) override {
        if (next_ == keys_.size()) return false;
        b = static_cast<std::uint8_t>(keys_[next_++]);
        idleSlices_ = 0;
        return true;
    }
    bool canSend() const override { return true; }
    void sendByte(std::uint8_t) override {
        ++sent_;
        idleSlices_ = 0;
    }
    void flush() override {}
    bool carrier() override { return carrier_ && idleSlices_ < IDLE_SLICES_BEFORE_HANGUP; }
    void setDtr(bool on) override {
        if (!on) carrier_ = false;
    }
    std::string describe() const override { return "fuzz wire"; }

    // One time slice of the door's has passed.
    void sliceEnded() {
        if (next_ == keys_.size() && idleSlices_ < IDLE_SLICES_BEFORE_HANGUP) ++idleSlices_;
    }
    std::size_t sent() const { return sent_; }

private:
    std::string keys_;
    std::size_t next_ = 0;
    std::size_t sent_ = 0;
    int idleSlices_ = 0;
    bool carrier_ = true;
};

// A remote caller on COM1 behind the wire, the port opened with the BIOS service
// or the interrupt-driven UART driver.
inline FuzzWire& remoteCaller(platform::VirtualClock& clock, std::string_view keys, bool uartDriver) {
    g.host.localCaller = false;
    g.io.useBios = !uartDriver;
    auto owned = std::make_unique<FuzzWire>(keys);
    FuzzWire& wire = *owned;
    platform::attachWire(0, std::move(owned));
    openPort();
    clock.onAdvance([&wire](std::int64_t) { wire.sliceEnded(); });
    return wire;
}

}  // namespace fuzz
