#include "velnode/launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// What execvp searches when PATH is not set.
constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

bool isRunnable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int codeOf(int error) { return error == ENOENT || error == ENOTDIR ? EXIT_NOT_FOUND : EXIT_NOT_EXECUTABLE; }

}  // namespace

std::vector<std::string> doorCommand(const std::vector<std::string>& sysopCommand, CallerLine line) {
    std::vector<std::string> command = sysopCommand;
    if (line == CallerLine::LOCAL && (command.size() < 2 || command.back() != LOCAL_ARGUMENT))
        command.emplace_back(LOCAL_ARGUMENT);
    return command;
}

std::optional<std::string> wireFor(const DropFile& drop, const char* sysopWire) {
    const std::string sysop = sysopWire != nullptr ? sysopWire : "";
    const bool onlyLayers = !sysop.empty() && sysop.back() == WIRE_LAYER_END;
    if (!sysop.empty() && !onlyLayers) return std::nullopt;
    std::string line;
    switch (drop.line) {
    case CallerLine::HANDLE: line = "fd:" + std::to_string(drop.handle); break;
    case CallerLine::STDIO: line = "stdio"; break;
    case CallerLine::LOCAL:
    case CallerLine::AT_BOARD: break;
    }
    // Layers over no line at all would leave the door a VELCOM1 that is no wire.
    if (line.empty()) return onlyLayers ? std::optional<std::string>(std::string()) : std::nullopt;
    return sysop + line;
}

bool handleIsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

bool handleIsSocket(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int findDoor(const std::string& door, const char* pathVariable, std::string& program, std::string& why) {
    if (door.find('/') != std::string::npos) {
        program = door;
        if (isRunnable(door)) return 0;
        struct stat st {};
        const bool exists = ::stat(door.c_str(), &st) == 0;
        why = exists ? "is not an executable program" : std::strerror(errno);
        return exists ? EXIT_NOT_EXECUTABLE : codeOf(errno);
    }
    const std::string path = pathVariable != nullptr && *pathVariable != '\0' ? pathVariable : DEFAULT_PATH;
    bool seen = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = end == start ? "." : path.substr(start, end - start);
        start = end + 1;
        const std::string candidate = folder + "/" + door;
        if (isRunnable(candidate)) {
            program = candidate;
            return 0;
        }
        seen = seen || ::access(candidate.c_str(), F_OK) == 0;
    }
    why = seen ? "is not an executable program" : "not found in PATH";
    return seen ? EXIT_NOT_EXECUTABLE : EXIT_NOT_FOUND;
}

int execDoor(const std::string& program, const std::vector<std::string>& command,
             const std::optional<std::string>& wire, std::string& why) {
    const bool set = wire && (wire->empty() ? ::unsetenv(WIRE_VARIABLE) : ::setenv(WIRE_VARIABLE, wire->c_str(), 1)) == 0;
    if (wire && !set) {
        why = std::strerror(errno);
        return EXIT_NOT_EXECUTABLE;
    }
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    why = std::strerror(errno);
    return codeOf(errno);
}
