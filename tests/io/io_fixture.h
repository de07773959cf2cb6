// A fresh machine for the output, input and prompt tests (freshMachine), the
// virtual clock at midnight, the default colours, a caller with two hours and the
// local display on. remoteCaller() attaches a test wire to COM1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "fresh_machine.h"
#include "io/call_time.h"
#include "io/output.h"
#include "io/serial_driver.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/cpu.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "screen_helpers.h"
#include "state/hooks.h"
#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "test_wire.h"
#include "util/datetime.h"

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshMachine();
        clock_ = &platform::useVirtualClock();
        startMicros_ = clock_->nowMicros();
        initTimeModes();
        setDefaultColorTable();
        setText(g.host.pcbSys, pcbsys::displayFlag, "-1");
        setText(g.host.pcbSys, pcbsys::callerAlarmFlag, " 0");
        setText(g.host.pcbSys, pcbsys::printerFlag, " 0");
        setWord(g.host.pcbSys, pcbsys::timeAllowed, 120);
    }
    void TearDown() override {
        freshMachine();
        platform::setClock(nullptr);
    }

    // A caller on COM1 with carrier, the port opened as start-up opens it.
    void remoteCaller() {
        g.host.localCaller = false;
        attachTestWire();
        openPort();
    }
    // The test wire on COM1, or nullptr.
    static TestWire* line() { return dynamic_cast<TestWire*>(platform::attachedWire(0)); }
    // What reached the caller; the UART's queued bytes are flushed to the wire first.
    static std::string sent() {
        platform::flushWires();
        return line() ? line()->sent() : std::string();
    }
    static void clearSent() {
        platform::flushWires();
        if (line()) line()->takeSent();
    }
    static void callerTypes(std::string_view bytes) {
        if (TestWire* w = line()) w->deliver(bytes);
        else ADD_FAILURE() << "no wire on COM1 to type on";
    }
    static void setCarrier(bool on) {
        if (TestWire* w = line()) w->setCarrier(on);
        else ADD_FAILURE() << "no wire on COM1";
    }

    // Runs the action once, when the door's waiting has brought the clock to the
    // given second of the test.
    void at(double seconds, std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        const std::int64_t due = startMicros_ + static_cast<std::int64_t>(seconds * 1e6);
        clock_->alarmAt(due);
        clock_->onAdvance([fired, due, action](std::int64_t now) {
            if (*fired || now < due) return;
            *fired = true;
            action();
        });
    }

    // Seconds since the test began.
    double elapsed() const { return static_cast<double>(clock_->nowMicros() - startMicros_) / 1e6; }

    platform::VirtualClock* clock_ = nullptr;
    std::int64_t startMicros_ = 0;
};

// Readable failures for texts.
template <std::size_t N>
void PrintTo(const PString<N>& s, std::ostream* os) {
    *os << ::testing::PrintToString(s.str());
}

inline std::size_t countOf(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t p = haystack.find(needle); p != std::string_view::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}
