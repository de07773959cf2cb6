// fd:N: a socket or terminal the door inherited, its caller's line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

class FdWire final : public DescriptorWire {
public:
    FdWire(HeldDescriptor held, const std::string& name) : DescriptorWire(std::move(held), std::nullopt, name, name) {}
};

// Why a descriptor cannot carry a caller (": ..." or " is ..."); empty for a socket
// or a terminal. A file, a pipe or /dev/null would read as a caller who hung up at once.
std::string notALine(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string(": ") + std::strerror(errno);
    if (S_ISSOCK(st.st_mode) || ::isatty(fd)) return {};
    const char* kind = "something else";
    if (S_ISREG(st.st_mode)) kind = "an ordinary file";
    else if (S_ISDIR(st.st_mode)) kind = "a directory";
    else if (S_ISFIFO(st.st_mode)) kind = "a pipe";
    else if (S_ISCHR(st.st_mode)) kind = "a device that is no terminal";
    else if (S_ISBLK(st.st_mode)) kind = "a block device";
    return std::string(" is neither a socket nor a terminal (") + kind + ")";
}

}  // namespace

std::unique_ptr<HostWire> openFdWire(int fd, std::string& error) {
    const int fdFlags = fd < 0 ? -1 : ::fcntl(fd, F_GETFD);
    if (fdFlags < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return nullptr;
    }
    if (const std::string why = notALine(fd); !why.empty()) {
        error = "descriptor " + std::to_string(fd) + why;
        return nullptr;
    }
    // The sysop's shell and what it runs must not hold the caller's line open.
    if (::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) != 0) {
        error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
        return nullptr;
    }
    auto held = HeldDescriptor::hold(fd, HeldDescriptor::Ownership::Owned, TtyMode::Raw, error);
    if (!held) return nullptr;
    return std::make_unique<FdWire>(std::move(*held), "descriptor " + std::to_string(fd));
}

}  // namespace platform
