// A serial device such as /dev/ttyS0, with a modem behind it: DCD is the carrier,
// DTR and RTS go out through the modem-control ioctls.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"

namespace platform {

namespace {

class DeviceWire final : public DescriptorWire {
public:
    DeviceWire(HeldDescriptor held, const std::string& path, bool ignoreCarrier)
        : DescriptorWire(std::move(held), std::nullopt, "serial device " + path, path) {
        if (ignoreCarrier) ignoreDcd();
    }
};

// Raw bytes; speed and framing stay as the BBS left them. CLOCAL on: the kernel
// then never hangs the descriptor up when DCD drops (which would end the door's
// own hang-up sequence, that speaks to the modem after dropping DTR); the carrier
// is read from DCD instead. HUPCL off: the door's close at its end must not drop
// DTR, or a caller handed back to the BBS would be cut off.
termios modemLineModes(const termios& original) {
    termios modes = original;
    ::cfmakeraw(&modes);
    modes.c_cflag = (original.c_cflag | CREAD | CLOCAL) & ~static_cast<tcflag_t>(HUPCL);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

std::unique_ptr<HostWire> openDeviceWire(const std::string& path, bool ignoreCarrier, std::string& error) {
    // O_NONBLOCK: the open does not wait for DCD, and no read or write ever blocks.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    termios original{};
    if (!::isatty(fd) || ::tcgetattr(fd, &original) != 0) {
        error = "not a serial device";
        ::close(fd);
        return nullptr;
    }
    const termios modes = modemLineModes(original);
    if (::tcsetattr(fd, TCSANOW, &modes) != 0) {
        error = std::string("cannot set the line up: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    auto held = HeldDescriptor::hold(fd, HeldDescriptor::Ownership::Owned, TtyMode::Keep, error);
    if (!held) {
        ::close(fd);
        return nullptr;
    }
    // Put back at the end, but without HUPCL, for the reason above.
    termios atEnd = original;
    atEnd.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    held->restoreModesAtEnd(atEnd);
    return std::make_unique<DeviceWire>(std::move(*held), path, ignoreCarrier);
}

}  // namespace platform
