#include "platform/dos/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/process.h"
#include "platform/host/console/console.h"

namespace platform {

namespace {
std::string environmentValue(std::string_view name) {
    for (const auto& e : environmentEntries())
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return {};
}
}  // namespace

bool runCommandInterpreter(std::string_view comspec) {
    std::string program = comspec.empty() ? std::string() : hostPathOf(comspec);
    if (program.empty()) program = environmentValue("SHELL");
    if (program.empty()) program = "/bin/sh";
    consoleBackend().suspend();
    pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool started = pid > 0;
    if (started) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }
    consoleBackend().resume();
    return started;
}

}  // namespace platform
