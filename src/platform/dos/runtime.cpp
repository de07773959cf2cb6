// The run time: exit chain, run-time errors, checked heap and stack.
//
// Ending the process never calls exit(): the chain runs on the spot and halt() then
// throws ProcessExit, which main() (or the test rig) catches for the exit code.

#include "platform/dos/runtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "platform/dos/dos.h"

namespace platform {

namespace {

enum class Phase : std::uint8_t {
    Running,  // the program proper
    Chain,    // exit handlers are running
};

// A halt inside an exit handler: ends that handler, and the chain goes on.
struct HaltInChain {};

ExitProc exitProc_ = nullptr;
int exitCode_ = 0;
CodeAddress errorAddress_;
Phase phase_ = Phase::Running;

std::size_t heapInUse_ = 0;
std::size_t heapLimit_ = 0;

std::size_t stackBudget_ = 0;  // 0: not yet measured
std::uintptr_t stackBase_ = 0;

// Code addresses are counted from here, so they are the same from run to run
// whatever address the loader picked; nm gives this function's own address.
[[gnu::noinline]] void codeOrigin() { asm volatile(""); }

std::uintptr_t currentStackPosition() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

std::size_t defaultStackBudget() {
    constexpr std::size_t FALLBACK = 8u * 1024 * 1024;
    std::size_t limit = FALLBACK;
    rlimit rl{};
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0)
        limit = static_cast<std::size_t>(rl.rlim_cur);
    // The base sits below the arguments and environment, and the exit handlers
    // need room to report an overflow: keep a quarter back.
    return limit - limit / 4;
}

void ensureStackBase() {
    if (stackBase_ == 0) stackBase_ = currentStackPosition();
    if (stackBudget_ == 0) stackBudget_ = defaultStackBudget();
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

void appendHexWord(std::string& out, std::uint16_t w) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hexDigit(w >> shift));
}

// A failure nobody handled: the run time's own line, straight to DOS standard
// output (no text file of the program's, which may be what failed).
void reportUnhandledFailure() {
    std::string line = "Runtime error " + std::to_string(exitCode_) + " at ";
    appendHexWord(line, errorAddress_.segment);
    line.push_back(':');
    appendHexWord(line, errorAddress_.offset);
    line += ".\r\n";
    // Where DOS cannot take it, the line must still be seen somewhere.
    if (!dosWriteHandle(DOS_STDOUT, bytesOf(line)).ok) std::fprintf(stderr, "%s", line.c_str());
}

[[noreturn]] void endProcess() {
    if (phase_ == Phase::Chain) throw HaltInChain{};

    struct PhaseGuard {
        ~PhaseGuard() { phase_ = Phase::Running; }
    } guard;
    phase_ = Phase::Chain;
    while (ExitProc proc = exitProc_) {
        exitProc_ = nullptr;
        try {
            proc();
        } catch (const HaltInChain&) {
            // The handler halted; its code is set, the next handler runs.
        }
    }
    if (!errorAddress_.isNull()) reportUnhandledFailure();
    throw ProcessExit{exitCode_};
}

}  // namespace

ExitProc exitProc() { return exitProc_; }
void setExitProc(ExitProc proc) { exitProc_ = proc; }

int exitCode() { return exitCode_; }
void setExitCode(int code) { exitCode_ = code; }
CodeAddress errorAddress() { return errorAddress_; }
void clearErrorAddress() { errorAddress_ = CodeAddress{}; }

void halt(int code) {
    exitCode_ = code;
    endProcess();
}

[[gnu::noinline]] void runError(std::uint16_t number) {
    runErrorAt(number, codeAddressOf(__builtin_return_address(0)));
}

void runErrorAt(std::uint16_t number, CodeAddress where) {
    // A failure must stay visible as one even if its place came out as null.
    if (where.isNull()) where.offset = 1;
    exitCode_ = number;
    errorAddress_ = where;
    endProcess();
}

CodeAddress codeAddressOf(const void* returnAddress) {
    auto origin = reinterpret_cast<std::uintptr_t>(&codeOrigin);
    auto distance = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(returnAddress) - origin);
    CodeAddress a;
    a.segment = static_cast<std::uint16_t>(distance >> 16);
    a.offset = static_cast<std::uint16_t>(distance & 0xFFFF);
    return a;
}

[[gnu::noinline]] void* heapAlloc(std::size_t size) {
    void* block = nullptr;
    bool withinLimit = heapLimit_ == 0 || (heapInUse_ <= heapLimit_ && size <= heapLimit_ - heapInUse_);
    if (withinLimit) block = ::operator new(size, std::nothrow);
    if (!block) runErrorAt(RTE_HEAP_OVERFLOW, codeAddressOf(__builtin_return_address(0)));
    heapInUse_ += size;
    return block;
}

void heapFree(void* block, std::size_t size) {
    if (!block) return;
    ::operator delete(block);
    heapInUse_ = size <= heapInUse_ ? heapInUse_ - size : 0;
}

std::size_t heapInUse() { return heapInUse_; }

std::size_t maxAvail() {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    std::size_t host = (pages > 0 && pageSize > 0)
                           ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                           : static_cast<std::size_t>(-1);
    if (heapLimit_ == 0) return host;
    std::size_t left = heapLimit_ > heapInUse_ ? heapLimit_ - heapInUse_ : 0;
    return left < host ? left : host;
}

void setHeapLimit(std::size_t bytes) { heapLimit_ = bytes; }

[[gnu::noinline]] void checkStack() {
    // The handlers that report an overflow go deeper still; let them.
    if (phase_ != Phase::Running) return;
    ensureStackBase();
    std::uintptr_t here = currentStackPosition();
    std::size_t used = here < stackBase_ ? stackBase_ - here : 0;
    if (used > stackBudget_) runErrorAt(RTE_STACK_OVERFLOW, codeAddressOf(__builtin_return_address(0)));
}

[[gnu::noinline]] std::size_t stackLeft() {
    ensureStackBase();
    std::uintptr_t here = currentStackPosition();
    std::size_t used = here < stackBase_ ? stackBase_ - here : 0;
    return used < stackBudget_ ? stackBudget_ - used : 0;
}

void setStackBudget(std::size_t bytes) {
    ensureStackBase();
    stackBudget_ = bytes ? bytes : defaultStackBudget();
}

void resetRuntime() {
    exitProc_ = nullptr;
    exitCode_ = 0;
    errorAddress_ = CodeAddress{};
    phase_ = Phase::Running;
    heapLimit_ = 0;
    // heapInUse_ stays: it counts blocks that are really still held.
    stackBudget_ = defaultStackBudget();
    stackBase_ = currentStackPosition();
}

}  // namespace platform
