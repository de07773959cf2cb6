// One descriptor a wire uses, and what the wire changed on it (status flags,
// terminal modes): put back when the wire lets go, however the door ends.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace platform {

// How a terminal is readied for a wire: left as it is, or made raw.
enum class TtyMode { Keep, Raw };

class HeldDescriptor {
public:
    // Owned: the wire's to close. Borrowed: the process's stdio, which stays open
    // when the wire ends.
    enum class Ownership { Owned, Borrowed };

    // Readies fd for a wire; nullopt and the reason in `error` when it cannot be
    // used. A socket is never made non-blocking (each call says MSG_DONTWAIT
    // instead), so the open file description it may share with the parent is left
    // as it was. On failure nothing was changed, and an owned fd is not closed.
    static std::optional<HeldDescriptor> hold(int fd, Ownership ownership, TtyMode tty, std::string& error);

    HeldDescriptor(HeldDescriptor&& other) noexcept;
    HeldDescriptor& operator=(HeldDescriptor&& other) noexcept;
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() { letGo(false); }

    int fd() const { return fd_; }
    bool socket() const { return socket_; }
    // The terminal modes put back at the end, in place of those found at hold().
    void restoreModesAtEnd(const termios& modes) { savedTermios_ = modes; }

    // Puts back what was changed and lets the descriptor go: an owned one is
    // closed, but 0-2 are pointed at /dev/null instead, so nothing opened later
    // lands on the process's stdio; a borrowed one stays open, and is pointed at
    // /dev/null only at a hang-up, so the caller's connection is let go all the
    // same. Once only; fd() is -1 afterwards.
    void letGo(bool hangingUp);

private:
    HeldDescriptor(int fd, bool socket, Ownership ownership) : fd_(fd), socket_(socket), ownership_(ownership) {}

    int fd_ = -1;
    bool socket_ = false;
    Ownership ownership_ = Ownership::Borrowed;
    std::optional<int> savedStatusFlags_;  // before the wire added O_NONBLOCK
    std::optional<termios> savedTermios_;
};

}  // namespace platform
