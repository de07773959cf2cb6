// The run time under the toolkit: the exit-handler chain, run-time errors with a
// code address, halting by unwinding to main, and the checked heap and stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Thrown by halt(); main() and the test rig catch it and take the exit code.
struct ProcessExit {
    int code;
};

// Where a run-time failure happened, as a segment and an offset.
struct CodeAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    bool isNull() const { return segment == 0 && offset == 0; }
};

// Run-time error numbers of our own besides the DOS error codes.
constexpr std::uint16_t RTE_DIVISION_BY_ZERO = 200;
constexpr std::uint16_t RTE_STACK_OVERFLOW = 202;
constexpr std::uint16_t RTE_HEAP_OVERFLOW = 203;
// Text files used in the wrong state.
constexpr std::uint16_t RTE_FILE_NOT_ASSIGNED = 102;
constexpr std::uint16_t RTE_FILE_NOT_OPEN = 103;
constexpr std::uint16_t RTE_NOT_OPEN_FOR_INPUT = 104;
constexpr std::uint16_t RTE_NOT_OPEN_FOR_OUTPUT = 105;

using ExitProc = void (*)();

// The exit-handler chain: halt() repeatedly takes the current handler, clears it and
// calls it, so a handler passes control on by putting the previous one back.
ExitProc exitProc();
void setExitProc(ExitProc proc);

// Exit code and pending failure as the exit handlers see them.
int exitCode();
void setExitCode(int code);
CodeAddress errorAddress();
void clearErrorAddress();

// Ends the process: runs the exit chain, then unwinds with ProcessExit.
[[noreturn]] void halt(int code);
// A run-time failure at the caller's code address.
[[noreturn]] void runError(std::uint16_t number);
[[noreturn]] void runErrorAt(std::uint16_t number, CodeAddress where);
// The code address of a return address inside this program.
CodeAddress codeAddressOf(const void* returnAddress);

// Heap: exhaustion is run-time error 203. Tests may set a limit.
void* heapAlloc(std::size_t size);
void heapFree(void* block, std::size_t size);
std::size_t heapInUse();
std::size_t maxAvail();  // the largest block that could be allocated now
void setHeapLimit(std::size_t bytes);  // 0: no limit but the host's

// Stack: checked on entry of the toolkit's deeper routines; overflow is 202.
void checkStack();
// The stack position as a downward-growing stack shows it: the bytes still free.
std::size_t stackLeft();
void setStackBudget(std::size_t bytes);  // tests: a smaller stack to overflow

// Back to the state a new process has (exit chain empty, no failure, no limits).
void resetRuntime();

}  // namespace platform
