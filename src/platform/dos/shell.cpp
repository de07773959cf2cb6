#include "platform/dos/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/host/console/attach_server.h"
#include "platform/host/console/console.h"
#include "platform/host/cp437.h"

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
// On a terminal lent by an attached sysop, as the local terminal's leaveNotice does.
void leaveNoticeOn(int fd, std::string_view line) {
    const std::string text = "\r\n" + cp437ToUtf8(line) + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

// Signals the door keeps off, or that whoever started it left ignored: the shell's
// commands get them as any shell's do (Ctrl-C stops a command, a closed pipe ends it).
constexpr int SHELL_DEFAULT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD};

// In the child, before the shell: the terminal becomes its controlling terminal
// when it is not the door's own already (a terminal lent by an attached sysop, a
// VELCONSOLE device), so the shell has job control and Ctrl-C, Ctrl-Z reach its
// commands. Where the terminal belongs to another session that stays impossible,
// and the shell runs without job control, as before.
void becomeTerminalsSession(int terminal) {
    for (int s : SHELL_DEFAULT_SIGNALS) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::tcgetsid(terminal) == ::getsid(0)) return;
    if (::setsid() >= 0) ::ioctl(terminal, TIOCSCTTY, 0);
}

}  // namespace

// An attached sysop who pressed F5 gets the shell on his terminal, before the local one.
bool shellTerminalAvailable() {
    return attachedTerminalWanted() || consoleBackend().terminalHandles().input >= 0;
}

ShellRun runCommandInterpreter(std::string_view comspec, std::string_view notice) {
    ShellRun run;
    run.program = comspec.empty() ? std::string() : hostPathOf(comspec);
    if (run.program.empty()) run.program = environmentValue("SHELL");
    if (run.program.empty()) run.program = "/bin/sh";
    ConsoleBackend& console = consoleBackend();
    const bool attached = attachedTerminalWanted();
    const ConsoleBackend::Handles terminal = attached ? borrowAttachedTerminal() : console.terminalHandles();
    // The child reports a failed exec through a pipe that a successful one closes,
    // so a shell that merely ends with its last command's 127 still counts as run.
    int report[2];
    if (terminal.input < 0 || terminal.output < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        if (attached) giveBackAttachedTerminal();
        return run;
    }
    if (attached) {
        leaveNoticeOn(terminal.output, notice);
    } else {
        console.suspend();
        console.leaveNotice(notice);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(report[0]);
        becomeTerminalsSession(terminal.input);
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
    if (attached)
        giveBackAttachedTerminal();
    else
        console.resume();
    return run;
}

}  // namespace platform
