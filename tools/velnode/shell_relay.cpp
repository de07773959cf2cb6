#include "velnode/shell_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t CHUNK = 4096;
// Keys typed ahead of a shell that does not read; past it the terminal is not read
// until it does (its own buffer holds the rest).
constexpr std::size_t MAX_WAITING_KEYS = 64 * 1024;

std::string errnoText() { return std::strerror(errno); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ShellRelay::start(int input, int output, std::string& why) {
    finish();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0 ||
        (slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        why = "no pseudo-terminal for the shell: " + errnoText();
        closeFd(master_);
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    input_ = input;
    output_ = output;
    if (::tcgetattr(input_, &saved_) == 0) {
        ::tcsetattr(slave_, TCSANOW, &saved_);  // the shell gets the sysop's own modes
        termios raw = saved_;
        ::cfmakeraw(&raw);
        restore_ = ::tcsetattr(input_, TCSANOW, &raw) == 0;
    }
    followSize();
    platform::addPollSource(*this);
    return true;
}

void ShellRelay::closeShellEnd() { closeFd(slave_); }

void ShellRelay::finish() {
    if (master_ < 0) return;
    platform::removePollSource(*this);
    fromShell();  // its last words
    closeFd(master_);
    closeFd(slave_);
    toShell_.clear();
    if (restore_ && input_ >= 0) ::tcsetattr(input_, TCSADRAIN, &saved_);
    restore_ = false;
    input_ = output_ = -1;
    rows_ = columns_ = 0;
}

void ShellRelay::prepareWait(Watches& watches) {
    if (master_ < 0) return;
    if (input_ >= 0 && toShell_.size() < MAX_WAITING_KEYS) watches[0] = {input_, POLLIN};
    watches[1] = {master_, static_cast<short>(POLLIN | (toShell_.empty() ? 0 : POLLOUT))};
}

void ShellRelay::waitEnded(const Watches& watches) {
    if (master_ < 0) return;
    if (watches[0].revents & (POLLIN | POLLHUP | POLLERR)) fromTerminal();
    if (watches[1].revents) fromShell();
    if (master_ >= 0 && !toShell_.empty()) {
        const ssize_t n = ::write(master_, toShell_.data(), toShell_.size());
        if (n > 0) toShell_.erase(0, static_cast<std::size_t>(n));
    }
    followSize();
}

void ShellRelay::fromTerminal() {
    std::array<char, CHUNK> data;
    const ssize_t n = ::read(input_, data.data(), data.size());
    if (n > 0) toShell_.append(data.data(), static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ = -1;  // the sysop's terminal is gone
}

void ShellRelay::fromShell() {
    std::array<char, CHUNK> data;
    for (;;) {
        const ssize_t n = ::read(master_, data.data(), data.size());
        if (n > 0) {
            // With the sysop's terminal gone what the shell writes has nowhere to go.
            if (output_ >= 0 && !writeAll(output_, data.data(), static_cast<std::size_t>(n))) output_ = -1;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // Every holder of the far end has closed it: the shell is over. Not watched
        // any more (a hung-up line shows ready for good); the door says the rest.
        platform::removePollSource(*this);
        return;
    }
}

// A resize of the sysop's terminal reaches the shell as its own resize.
void ShellRelay::followSize() {
    winsize size{};
    if (master_ < 0 || output_ < 0 || ::ioctl(output_, TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row == rows_ && size.ws_col == columns_) return;
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    ::ioctl(master_, TIOCSWINSZ, &size);
}
