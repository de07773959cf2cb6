#include "platform/dos/shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/host/console/console.h"

namespace platform {

namespace {

// What the child exits with when it could not become the shell, as a shell does
// for a command it cannot find.
constexpr int SHELL_NOT_STARTED = 127;

std::string environmentValue(std::string_view name) {
    for (const auto& e : environmentEntries())
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return {};
}
}  // namespace

bool shellTerminalAvailable() { return consoleBackend().terminalHandles().input >= 0; }

ShellRun runCommandInterpreter(std::string_view comspec, std::string_view notice) {
    ShellRun run;
    run.program = comspec.empty() ? std::string() : hostPathOf(comspec);
    if (run.program.empty()) run.program = environmentValue("SHELL");
    if (run.program.empty()) run.program = "/bin/sh";
    ConsoleBackend& console = consoleBackend();
    const ConsoleBackend::Handles terminal = console.terminalHandles();
    if (terminal.input < 0 || terminal.output < 0) return run;
    // The child reports a failed exec through a pipe that a successful one closes,
    // so a shell that merely ends with its last command's 127 still counts as run.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return run;
    console.suspend();
    console.leaveNotice(notice);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(report[0]);
        // The shell's standard handles are the sysop's terminal, never the door's own.
        if (::dup2(terminal.input, STDIN_FILENO) >= 0 && ::dup2(terminal.output, STDOUT_FILENO) >= 0 &&
            ::dup2(terminal.output, STDERR_FILENO) >= 0)
            execl(run.program.c_str(), run.program.c_str(), static_cast<char*>(nullptr));
        const char failed = 1;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &failed, 1);
        _exit(SHELL_NOT_STARTED);
    }
    ::close(report[1]);
    if (pid > 0) {
        char failed = 0;
        ssize_t n = 0;
        while ((n = ::read(report[0], &failed, 1)) < 0 && errno == EINTR) {
        }
        run.started = n == 0;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    console.resume();
    return run;
}

}  // namespace platform
