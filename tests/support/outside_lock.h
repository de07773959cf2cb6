// Record locks taken by another process, as a BBS or a door on another node takes
// them: a process of its own, with its own descriptor on the file.
#pragma once

#include <sys/types.h>

#include <string>

// True when another process is refused a write lock on [start, start + length)
// of the file now (a length of 0: to the end and past it).
bool heldForOthers(const std::string& path, off_t start, off_t length);

// A process holding a write lock on [start, start + length) of a file from its
// construction until release() (or its destructor), or until `holdAtMostMs` have
// passed on the host's clock should nobody release it, then saying it has let go.
class OutsideLock {
public:
    OutsideLock(const std::string& path, off_t start, off_t length, int holdAtMostMs);
    ~OutsideLock();
    OutsideLock(const OutsideLock&) = delete;
    OutsideLock& operator=(const OutsideLock&) = delete;
    // Returns once the other process has let go.
    void release();

private:
    pid_t pid_ = -1;
    int tell_ = -1;
    int hear_ = -1;
};
