// fd:N: a socket or terminal the door inherited, its caller's line.
#include <fcntl.h>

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

}  // namespace

std::unique_ptr<HostWire> openFdWire(int fd, std::string& error) {
    const int fdFlags = fd < 0 ? -1 : ::fcntl(fd, F_GETFD);
    if (fdFlags < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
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
