#include "door_rig.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "door/door.h"
#include "fresh_machine.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/host/console/console.h"
#include "platform/host/idle.h"
#include "platform/host/wire/wires.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "session/run_session.h"
#include "test_wire.h"

namespace {
constexpr std::int64_t MICROS_PER_SECOND = 1000000;
// Long enough for any keyboard timeout the node sets, short enough to fail fast.
constexpr std::int64_t STUCK_AFTER = 2 * 3600 * MICROS_PER_SECOND;
// A step is typed this long after the one before, at the soonest: a time slice.
constexpr std::int64_t STEP_AFTER_MICROS = platform::TIME_SLICE_MS * 1000;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

DoorRig::DoorRig(const platform::DateTime& start) : start_(start), end_(start) {
    // Here rather than in run(): a test plugs its caller's wire in between.
    freshMachine();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) previousDirectory_ = cwd;
}

DoorRig::~DoorRig() {
    if (!previousDirectory_.empty() && chdir(previousDirectory_.c_str()) != 0) {
    }
    freshMachine();
    platform::setClock(nullptr);
}

void DoorRig::useDemoNode() {
    const char* source = std::getenv("VELMAR_SOURCE_DIR");
    std::filesystem::path demo = std::filesystem::path(source ? source : ".") / "demo";
    std::filesystem::copy(demo, dir_.path(), std::filesystem::copy_options::recursive |
                                                 std::filesystem::copy_options::overwrite_existing);
}

void DoorRig::writeFile(std::string_view relativePath, std::string_view bytes) {
    std::filesystem::path p = std::filesystem::path(dir_.path()) / relativePath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DoorRig::readFile(std::string_view relativePath) const {
    std::ifstream in(std::filesystem::path(dir_.path()) / relativePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool DoorRig::fileExists(std::string_view relativePath) const {
    return std::filesystem::exists(std::filesystem::path(dir_.path()) / relativePath);
}

void DoorRig::type(std::string_view keys) { steps_.push_back(Step{std::string(keys)}); }
void DoorRig::typeExtended(std::uint8_t scanCode) { steps_.push_back(Step{"", true, scanCode}); }
void DoorRig::wait(int seconds) { steps_.push_back(Step{"", false, 0, seconds}); }
void DoorRig::callerSends(std::string_view bytes) { steps_.push_back(Step{std::string(bytes), false, 0, 0, true}); }
void DoorRig::dropCarrier() {
    Step step;
    step.dropCarrier = true;
    steps_.push_back(step);
}
void DoorRig::endLine() {
    Step step;
    step.endLine = true;
    steps_.push_back(step);
}

namespace {
// The rig's keys go straight into the keyboard buffer; this terminal only counts as seen.
class WatchedScreen : public platform::ConsoleBackend {
public:
    void present(const platform::ScreenModel&) override {}
    void pollInput(platform::KeyboardBuffer&) override {}
};
}  // namespace

void DoorRig::sysopWatches() { platform::setConsoleBackend(std::make_unique<WatchedScreen>()); }

TestWire& DoorRig::callerLine(int index) { return attachTestWire(index); }

std::string DoorRig::callerReceived() const {
    platform::flushWires();
    return callerReceivedUnflushed();
}

std::string DoorRig::callerReceivedUnflushed() const {
    auto* wire = dynamic_cast<TestWire*>(platform::attachedWire(0));
    return wire ? wire->sent() : std::string();
}

void DoorRig::onIdle(std::int64_t now) {
    auto* clock = dynamic_cast<platform::VirtualClock*>(&platform::clock());
    // A step still to come is taken at the door's next slice, or at the end of the
    // wait before it: no longer wait of the door's sleeps past that.
    if (clock && nextStep_ < steps_.size())
        clock->alarmAt(now < waitUntil_ ? waitUntil_ : now + STEP_AFTER_MICROS);
    auto* callerWire = dynamic_cast<TestWire*>(platform::attachedWire(0));
    if (platform::keyboard().available() || now < waitUntil_) return;
    if (callerWire && callerWire->waiting() > 0) return;
    if (nextStep_ >= steps_.size()) {
        if (scriptEndedAt_ < 0) scriptEndedAt_ = now;
        if (now - scriptEndedAt_ > STUCK_AFTER) throw std::runtime_error("the door still waits after the script ended");
        return;
    }
    const Step& step = steps_[nextStep_++];
    if (step.waitSeconds > 0) {
        waitUntil_ = now + step.waitSeconds * MICROS_PER_SECOND;
        if (clock) clock->alarmAt(waitUntil_);
        return;
    }
    snapshots_.push_back(platform::screen().textDump());
    if (step.caller || step.dropCarrier || step.endLine) {
        if (!callerWire) throw std::runtime_error("no test wire on COM1 for the caller");
        if (step.dropCarrier) callerWire->setCarrier(false);
        else if (step.endLine) callerWire->endLine();
        else callerWire->deliver(step.keys);
    } else if (step.extended) {
        platform::keyboard().push(0, step.scan);
    } else {
        for (char c : step.keys) platform::keyboard().push(static_cast<std::uint8_t>(c), 0);
    }
}

int DoorRig::run(const std::vector<std::string>& arguments) { return run(arguments, QUORLA.body); }

int DoorRig::run(const std::vector<std::string>& arguments, void (*body)()) {
    platform::VirtualClock& clock = platform::useVirtualClock(start_);
    clock.onAdvance([this](std::int64_t now) { onIdle(now); });
    platform::commandArguments() = arguments;
    platform::environmentEntries() = environment_;
    if (chdir(dir_.path().c_str()) != 0) throw std::runtime_error("cannot enter the node directory");
    int code = -1;
    try {
        runSession(body);
    } catch (const platform::ProcessExit& e) {
        code = e.code;
    }
    final_ = platform::screen().textDump();
    end_ = platform::now();
    return code;
}

bool DoorRig::showed(std::string_view text) const {
    for (const auto& r : allRows())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> DoorRig::allRows() const {
    std::vector<std::string> rows;
    for (const auto& snap : snapshots_)
        for (const auto& r : snap) rows.push_back(trimmed(r));
    for (const auto& r : final_) rows.push_back(trimmed(r));
    return rows;
}

std::string DoorRig::finalText() const {
    std::string out;
    for (const auto& r : final_) out += trimmed(r) + "\n";
    return out;
}
