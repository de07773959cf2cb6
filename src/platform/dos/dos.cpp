// DOS file services over POSIX descriptors. Handles are DOS's small numbers: a
// table of 20 (as a program's handle table holds by default), of which 0-4 are the
// standard devices; a new handle takes the lowest free number. Files are opened
// close-on-exec, without locks (every open is deny-none here; other sharing modes
// are accepted and not enforced). The one exception is the lock service, which
// locks the byte range it is asked for and nothing else.
#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dos/ansi_driver.h"
#include "platform/dos/paths.h"
#include "platform/host/standard_error.h"

namespace platform {

namespace {

constexpr std::size_t HANDLE_TABLE_SIZE = 20;
constexpr std::uint16_t STANDARD_HANDLE_COUNT = 5;
constexpr std::uint8_t ACCESS_MASK = 0x07;
constexpr std::uint8_t SHARING_MASK = 0x70;
constexpr std::uint8_t ATTR_SEARCH_ALWAYS = DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE;
constexpr std::uint8_t ATTR_SEARCH_SPECIAL = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;
constexpr mode_t CREATE_MODE = 0666;
constexpr mode_t CREATE_MODE_READ_ONLY = 0444;
constexpr mode_t ANY_WRITE_PERMISSION = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
// What a 640 KiB machine has left once DOS, drivers and the door are loaded.
constexpr std::uint32_t DEFAULT_FREE_BLOCK = 600 * 1024;
constexpr std::size_t MAX_TRANSFER = 0xFFFF;
// Reads that follow reads on a read-only handle come out of one host read of this
// much: a screen shown in DOS-sized pieces would otherwise cost a system call each.
// Larger reads showed no faster, and every byte of it stays resident.
constexpr std::size_t READ_AHEAD_SIZE = 16 * 1024;

enum class HandleKind : std::uint8_t { Closed, Console, HostError, Null, Printer, DiskFile };

struct HandleEntry {
    HandleKind kind = HandleKind::Closed;
    int fd = -1;
    std::uint8_t access = DOS_ACCESS_READ_WRITE;
    dev_t device = 0;  // which file a disk handle reaches, whatever its name
    ino_t inode = 0;
    // The last service on the handle was a read: the next is taken to go on from it
    // (a single record read after a seek never reads ahead).
    bool reading = false;
    // Bytes read from the host and not yet given: the descriptor's position is
    // aheadLen - aheadPos past the handle's.
    std::unique_ptr<std::uint8_t[]> ahead;
    std::size_t aheadPos = 0;
    std::size_t aheadLen = 0;
};

using HandleTable = std::array<HandleEntry, HANDLE_TABLE_SIZE>;

HandleEntry entry(HandleKind kind, int fd, std::uint8_t access) {
    HandleEntry e;
    e.kind = kind;
    e.fd = fd;
    e.access = access;
    return e;
}

void setStandardHandles(HandleTable& table) {
    // 0-2 are CON, 3 AUX and 4 PRN; nothing here talks to the last two.
    table[0] = entry(HandleKind::Console, -1, DOS_ACCESS_READ_WRITE);
    table[1] = entry(HandleKind::Console, -1, DOS_ACCESS_READ_WRITE);
    // Standard error is the host's: what the program reports there reaches the one
    // who started it (a BBS's log), not the screen.
    table[2] = entry(HandleKind::HostError, -1, DOS_ACCESS_READ_WRITE);
    table[3] = entry(HandleKind::Null, -1, DOS_ACCESS_READ_WRITE);
    table[4] = entry(HandleKind::Null, -1, DOS_ACCESS_READ_WRITE);
}

HandleTable& handles() {
    static HandleTable table = [] {
        HandleTable t;
        setStandardHandles(t);
        return t;
    }();
    return table;
}

long long diskSpaceLeft = -1;  // < 0: no limit but the host's
std::uint16_t diskWriteFault = 0;
bool writeProtected = false;
std::uint16_t openFault = 0;
int openFaultsLeft = 0;
std::uint32_t freeMemoryForTests = 0;
std::uint16_t lastError = 0;
bool readAheadOn = true;
int spareDescriptor = -1;

DosResult failure(std::uint16_t code) {
    lastError = code;
    return {false, code, 0};
}

// Files are ordinary files here; anything else (a directory, a named pipe, a device
// behind an ordinary name) is a file that cannot be opened.
bool isRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Back to blocking reads and writes once the open has not waited.
bool blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
DosResult success(std::uint32_t value) { return {true, 0, value}; }

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT says "file not found" only when the directory is there.
std::uint16_t errorForPath(int err, const std::string& path) {
    if (err == ENOENT && !isDirectory(parentOf(path))) return DOSERR_PATH_NOT_FOUND;
    return dosErrorOf(err);
}

HostRefusal lastRefusal;

// Why the host refused a path, in the words a sysop looks for.
std::string causeOfErrno(int err, const std::string& path) {
    switch (err) {
        case ENOENT: return isDirectory(parentOf(path)) ? "no such file" : "no such folder";
        case ENOTDIR: return "no such folder";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "read-only file system";
        case EISDIR: return "a folder, not a file";
        case ENXIO: return "not a file";
        case EMFILE:
        case ENFILE: return "too many open files";
        default: break;
    }
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// A refusal of DOS's own (its handle table full, a fault a test set), not the host's.
std::string causeOfDosError(std::uint16_t code) {
    switch (code) {
        case DOSERR_FILE_NOT_FOUND: return "no such file";
        case DOSERR_PATH_NOT_FOUND: return "no such folder";
        case DOSERR_TOO_MANY_OPEN_FILES: return "too many open files";
        case DOSERR_ACCESS_DENIED: return "permission denied";
        case DOSERR_SHARING_VIOLATION: return "in use by another program";
        default: return "DOS error " + std::to_string(code);
    }
}

std::string notAFileCause(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a file";
}

// The only mapping error: a drive letter without its VELDRIVE_x.
std::string unmappedDriveCause(std::string_view dosName) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosName.front())));
    return std::string("VELDRIVE_") + letter + " is not set";
}

DosResult refused(std::uint16_t code, std::string path, std::string cause) {
    lastRefusal = {std::move(path), std::move(cause)};
    return failure(code);
}

// The descriptor back at the handle's position, nothing held.
void dropReadAhead(HandleEntry& e) {
    const std::size_t unread = e.aheadLen - e.aheadPos;
    e.aheadPos = e.aheadLen = 0;
    if (unread > 0) ::lseek(e.fd, -static_cast<off_t>(unread), SEEK_CUR);
}

// Before the file a handle reaches changes through it: what any handle holds of
// that file may be stale.
void dropReadAheadOfFile(const HandleEntry& writer) {
    for (HandleEntry& e : handles())
        if (e.kind == HandleKind::DiskFile && e.device == writer.device && e.inode == writer.inode) dropReadAhead(e);
}

void dropAllReadAhead() {
    for (HandleEntry& e : handles())
        if (e.kind == HandleKind::DiskFile) dropReadAhead(e);
}

HandleEntry* entryOf(std::uint16_t handle) {
    if (handle >= HANDLE_TABLE_SIZE) return nullptr;
    HandleEntry& e = handles()[handle];
    return e.kind == HandleKind::Closed ? nullptr : &e;
}

int freeHandle() {
    auto& table = handles();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].kind == HandleKind::Closed) return static_cast<int>(i);
    return -1;
}

int openFlagsFor(std::uint8_t access) {
    switch (access) {
        case DOS_ACCESS_WRITE: return O_WRONLY;
        case DOS_ACCESS_READ_WRITE: return O_RDWR;
        default: return O_RDONLY;
    }
}

DosResult install(HandleKind kind, int fd, std::uint8_t access) {
    const int slot = freeHandle();
    if (slot < 0) {
        if (fd >= 0) ::close(fd);
        return failure(DOSERR_TOO_MANY_OPEN_FILES);
    }
    HandleEntry& e = handles()[slot];
    e = entry(kind, fd, access);
    struct stat st {};
    if (kind == HandleKind::DiskFile && ::fstat(fd, &st) == 0) {
        e.device = st.st_dev;
        e.inode = st.st_ino;
    }
    return success(static_cast<std::uint32_t>(slot));
}

// A printer is a host file or device appended to; without VELLPTn there is none.
DosResult openDevice(const MappedName& mapped, std::uint8_t access) {
    if (freeHandle() < 0) return failure(DOSERR_TOO_MANY_OPEN_FILES);
    switch (mapped.device) {
        case DosDevice::Null: return install(HandleKind::Null, -1, access);
        case DosDevice::Console: return install(HandleKind::Console, -1, access);
        case DosDevice::Printer: {
            const std::string path = printerPath(mapped.printer);
            if (path.empty()) return failure(DOSERR_FILE_NOT_FOUND);
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | OPEN_FLAGS, CREATE_MODE);
            if (fd < 0) return failure(errorForPath(errno, path));
            return install(HandleKind::Printer, fd, access);
        }
        case DosDevice::None: break;
    }
    return failure(DOSERR_FILE_NOT_FOUND);
}

// Writes what it can; stops early only on a host error.
std::size_t writeAll(int fd, const std::uint8_t* data, std::size_t count, int& err) {
    std::size_t done = 0;
    err = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint8_t attributesOf(const std::string& name, const struct stat& st, const std::string& path) {
    std::uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= DOS_ATTR_DIRECTORY;
    else if (S_ISREG(st.st_mode)) attr |= DOS_ATTR_ARCHIVE;
    else attr |= DOS_ATTR_SYSTEM;  // sockets, pipes, device nodes: not ordinary files
    // The host's hidden files are its dot files.
    if (!name.empty() && name.front() == '.') attr |= DOS_ATTR_HIDDEN;
    if ((st.st_mode & ANY_WRITE_PERMISSION) == 0 || access(path.c_str(), W_OK) != 0)
        attr |= DOS_ATTR_READ_ONLY;
    return attr;
}

struct ErrnoCode {
    int hostErrno;
    std::uint16_t code;
};

constexpr std::array<ErrnoCode, 20> ERRNO_CODES{{
    {ENOENT, DOSERR_FILE_NOT_FOUND},
    {ENOTDIR, DOSERR_PATH_NOT_FOUND},
    {ENAMETOOLONG, DOSERR_PATH_NOT_FOUND},
    {ELOOP, DOSERR_PATH_NOT_FOUND},
    {EMFILE, DOSERR_TOO_MANY_OPEN_FILES},
    {ENFILE, DOSERR_TOO_MANY_OPEN_FILES},
    {EACCES, DOSERR_ACCESS_DENIED},
    {EPERM, DOSERR_ACCESS_DENIED},
    {EISDIR, DOSERR_ACCESS_DENIED},
    {EROFS, DOSERR_ACCESS_DENIED},
    {ENOTEMPTY, DOSERR_ACCESS_DENIED},
    {EBADF, DOSERR_INVALID_HANDLE},
    {ENOMEM, DOSERR_INSUFFICIENT_MEMORY},
    {EINVAL, DOSERR_INVALID_FUNCTION},
    {EXDEV, DOSERR_NOT_SAME_DEVICE},
    {ENOSPC, DOSERR_WRITE_FAULT},
    {EIO, DOSERR_WRITE_FAULT},
    {EFBIG, DOSERR_WRITE_FAULT},
    {EBUSY, DOSERR_SHARING_VIOLATION},
    {EEXIST, DOSERR_FILE_EXISTS},
}};

}  // namespace

std::uint16_t dosErrorOf(int hostErrno) {
    for (const ErrnoCode& e : ERRNO_CODES)
        if (e.hostErrno == hostErrno) return e.code;
    if (hostErrno == EDQUOT) return DOSERR_WRITE_FAULT;
    if (hostErrno == ETXTBSY) return DOSERR_SHARING_VIOLATION;
    // Whatever else the host refuses, DOS would call a refusal.
    return DOSERR_ACCESS_DENIED;
}

DosResult dosOpenHandle(std::string_view name, std::uint8_t mode) {
    const std::uint8_t access = mode & ACCESS_MASK;
    if (access > DOS_ACCESS_READ_WRITE || (mode & SHARING_MASK) > DOS_SHARE_DENY_NONE)
        return failure(DOSERR_INVALID_ACCESS);
    const MappedName mapped = mapDosName(name);
    if (mapped.error) return refused(mapped.error, std::string(name), unmappedDriveCause(name));
    if (mapped.device != DosDevice::None) return openDevice(mapped, access);
    const std::string shown = absoluteHostPath(mapped.path);
    if (openFaultsLeft > 0) {
        --openFaultsLeft;
        return refused(openFault, shown, causeOfDosError(openFault));
    }
    if (freeHandle() < 0)
        return refused(DOSERR_TOO_MANY_OPEN_FILES, shown, causeOfDosError(DOSERR_TOO_MANY_OPEN_FILES));
    // Without waiting: a named pipe or a device would otherwise block the open (and
    // the door) until someone came to the other end.
    const int fd = ::open(mapped.path.c_str(), openFlagsFor(access) | OPEN_FLAGS | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        return refused(err == ENXIO ? DOSERR_ACCESS_DENIED : errorForPath(err, mapped.path), shown,
                       causeOfErrno(err, mapped.path));
    }
    // A file that is not there is not found, on a write-protected disk too.
    std::string cause;
    if (!isRegularFile(fd)) cause = notAFileCause(fd);
    else if (!blocking(fd)) cause = causeOfErrno(errno, mapped.path);
    else if (writeProtected && access != DOS_ACCESS_READ) cause = causeOfErrno(EROFS, mapped.path);
    if (!cause.empty()) {
        ::close(fd);
        return refused(DOSERR_ACCESS_DENIED, shown, cause);
    }
    return install(HandleKind::DiskFile, fd, access);
}

namespace {

// 3Ch empties a file that is there; 5Bh leaves it as it is and answers 80.
DosResult createFile(std::string_view name, std::uint8_t attr, bool replace) {
    if (attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return failure(DOSERR_ACCESS_DENIED);
    const MappedName mapped = mapDosName(name);
    if (mapped.error) return refused(mapped.error, std::string(name), unmappedDriveCause(name));
    if (mapped.device != DosDevice::None) return openDevice(mapped, DOS_ACCESS_READ_WRITE);
    const std::string shown = absoluteHostPath(mapped.path);
    if (freeHandle() < 0)
        return refused(DOSERR_TOO_MANY_OPEN_FILES, shown, causeOfDosError(DOSERR_TOO_MANY_OPEN_FILES));
    if (writeProtected) return refused(DOSERR_ACCESS_DENIED, shown, causeOfErrno(EROFS, mapped.path));
    const mode_t permissions = (attr & DOS_ATTR_READ_ONLY) ? CREATE_MODE_READ_ONLY : CREATE_MODE;
    // Only an ordinary file is emptied and written: a named pipe or a device of that
    // name is refused, never opened (which could wait for good) nor truncated.
    struct stat existing {};
    if (::stat(mapped.path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return refused(DOSERR_ACCESS_DENIED, shown, S_ISDIR(existing.st_mode) ? "a folder, not a file" : "not a file");
    const int fd = ::open(mapped.path.c_str(),
                          O_RDWR | O_CREAT | (replace ? O_TRUNC : O_EXCL) | OPEN_FLAGS | O_NONBLOCK, permissions);
    if (fd < 0) {
        const int err = errno;
        return refused(err == ENXIO ? DOSERR_ACCESS_DENIED : errorForPath(err, mapped.path), shown,
                       causeOfErrno(err, mapped.path));
    }
    if (!isRegularFile(fd) || !blocking(fd)) {
        const std::string cause = isRegularFile(fd) ? causeOfErrno(errno, mapped.path) : notAFileCause(fd);
        ::close(fd);
        return refused(DOSERR_ACCESS_DENIED, shown, cause);
    }
    const DosResult r = install(HandleKind::DiskFile, fd, DOS_ACCESS_READ_WRITE);
    if (r.ok) dropReadAheadOfFile(handles()[r.value]);  // emptied: it may be open for reading too
    return r;
}

}  // namespace

DosResult dosCreateHandle(std::string_view name, std::uint8_t attr) { return createFile(name, attr, true); }

DosResult dosCreateNewHandle(std::string_view name, std::uint8_t attr) { return createFile(name, attr, false); }

DosResult dosCloseHandle(std::uint16_t handle) {
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (e->fd >= 0) ::close(e->fd);
    *e = HandleEntry{};
    return success(0);
}

namespace {
std::size_t countOf(std::size_t size) { return std::min<std::size_t>(size, MAX_TRANSFER); }
}  // namespace

namespace {

// Up to `count` bytes straight from the host, as many as it has before end of file.
DosResult readHost(int fd, std::uint8_t* data, std::size_t count, std::size_t done) {
    while (done < count) {
        const ssize_t n = ::read(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return failure(errno == EIO ? DOSERR_READ_FAULT : dosErrorOf(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return success(static_cast<std::uint32_t>(done));
}

// The same bytes and position as readHost, refilling the handle's read-ahead when
// it runs out; what the host fails or ends on is met at the same byte.
DosResult readAhead(HandleEntry& e, std::uint8_t* data, std::size_t count) {
    if (!e.ahead) e.ahead = std::make_unique_for_overwrite<std::uint8_t[]>(READ_AHEAD_SIZE);
    std::size_t done = 0;
    while (done < count) {
        if (e.aheadPos == e.aheadLen) {
            if (count - done >= READ_AHEAD_SIZE) return readHost(e.fd, data, count, done);
            ssize_t n;
            while ((n = ::read(e.fd, e.ahead.get(), READ_AHEAD_SIZE)) < 0 && errno == EINTR) {
            }
            if (n < 0) {
                if (done > 0) break;
                return failure(errno == EIO ? DOSERR_READ_FAULT : dosErrorOf(errno));
            }
            if (n == 0) break;
            e.aheadPos = 0;
            e.aheadLen = static_cast<std::size_t>(n);
        }
        const std::size_t part = std::min(count - done, e.aheadLen - e.aheadPos);
        std::memcpy(data + done, e.ahead.get() + e.aheadPos, part);
        e.aheadPos += part;
        done += part;
    }
    return success(static_cast<std::uint32_t>(done));
}

}  // namespace

DosResult dosReadHandle(std::uint16_t handle, std::span<std::uint8_t> buffer) {
    const std::size_t count = countOf(buffer.size());
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (e->access == DOS_ACCESS_WRITE) return failure(DOSERR_ACCESS_DENIED);
    // Nothing ever comes from the console, a printer or NUL: end of file at once.
    if (e->kind != HandleKind::DiskFile) return success(0);
    // Only a handle that cannot write reads ahead: its own writes never meet stale bytes.
    const bool ahead = readAheadOn && e->access == DOS_ACCESS_READ && (e->reading || e->aheadPos < e->aheadLen);
    const DosResult r = ahead ? readAhead(*e, buffer.data(), count) : readHost(e->fd, buffer.data(), count, 0);
    e->reading = r.ok;
    return r;
}

// A count of 0 writes nothing. (DOS would cut the file at the pointer; nothing here
// wants that, and an empty write after a seek would lose the rest of the file.)
DosResult dosWriteHandle(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
    const std::size_t count = countOf(bytes.size());
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (e->access == DOS_ACCESS_READ) return failure(DOSERR_ACCESS_DENIED);
    if (count == 0) return success(0);
    const std::uint8_t* data = bytes.data();
    switch (e->kind) {
        case HandleKind::Console:
            writeStandardOutput(std::string_view(reinterpret_cast<const char*>(data), count));
            return success(static_cast<std::uint32_t>(count));
        case HandleKind::Null:
            return success(static_cast<std::uint32_t>(count));
        case HandleKind::HostError:
            // Through the host's own writer, which keeps what a sysop's screen covers.
            if (!writeStandardError(std::string_view(reinterpret_cast<const char*>(data), count)))
                return failure(DOSERR_WRITE_FAULT);
            return success(static_cast<std::uint32_t>(count));
        case HandleKind::Printer: {
            int err = 0;
            const std::size_t done = writeAll(e->fd, data, count, err);
            if (done == 0 && err != 0) return failure(dosErrorOf(err));
            return success(static_cast<std::uint32_t>(done));
        }
        case HandleKind::DiskFile: {
            if (diskWriteFault != 0) return failure(diskWriteFault);
            dropReadAheadOfFile(*e);
            std::size_t allowed = count;
            if (diskSpaceLeft >= 0) allowed = static_cast<std::size_t>(std::min<long long>(count, diskSpaceLeft));
            int err = 0;
            const std::size_t done = writeAll(e->fd, data, allowed, err);
            if (diskSpaceLeft >= 0) diskSpaceLeft -= static_cast<long long>(done);
            // A full disk is a short count, not an error, as DOS reports it.
            if (done == 0 && err != 0 && err != ENOSPC && err != EDQUOT) return failure(dosErrorOf(err));
            return success(static_cast<std::uint32_t>(done));
        }
        case HandleKind::Closed: break;
    }
    return failure(DOSERR_INVALID_HANDLE);
}

bool dosHandleIsConsole(std::uint16_t handle) {
    const HandleEntry* e = entryOf(handle);
    return e != nullptr && e->kind == HandleKind::Console && e->access != DOS_ACCESS_READ;
}

DosResult dosTruncateHandle(std::uint16_t handle) {
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (e->access == DOS_ACCESS_READ) return failure(DOSERR_ACCESS_DENIED);
    if (e->kind != HandleKind::DiskFile) return success(0);
    dropReadAheadOfFile(*e);
    const off_t position = ::lseek(e->fd, 0, SEEK_CUR);
    struct stat st {};
    if (position < 0 || ::fstat(e->fd, &st) != 0) return failure(dosErrorOf(errno));
    if (::ftruncate(e->fd, position) != 0) return failure(dosErrorOf(errno));
    // What a cut gives back is free again, as on a disk.
    if (diskSpaceLeft >= 0 && st.st_size > position) diskSpaceLeft += st.st_size - position;
    return success(0);
}

DosResult dosEraseFile(std::string_view name) {
    const MappedName mapped = mapDosName(name);
    if (mapped.error) return failure(mapped.error);
    if (mapped.device != DosDevice::None) return failure(DOSERR_ACCESS_DENIED);
    if (writeProtected) return failure(DOSERR_ACCESS_DENIED);
    if (::unlink(mapped.path.c_str()) != 0) return failure(errorForPath(errno, mapped.path));
    return success(0);
}

DosResult dosSeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t method) {
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (method > DOS_SEEK_END) return failure(DOSERR_INVALID_FUNCTION);
    if (e->kind != HandleKind::DiskFile) return success(0);
    dropReadAhead(*e);
    e->reading = false;
    // From the start the offset is an unsigned position (record index x size may
    // pass 2 GiB); from the pointer or the end it is signed.
    const off_t distance = method == DOS_SEEK_SET ? static_cast<off_t>(static_cast<std::uint32_t>(offset))
                                                  : static_cast<off_t>(offset);
    const int whence = method == DOS_SEEK_SET ? SEEK_SET : method == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(e->fd, distance, whence);
    if (position < 0) return failure(dosErrorOf(errno));
    return success(static_cast<std::uint32_t>(position));
}

namespace {

// Open file description locks, not the process's: a process's record locks would
// not keep two of the door's own handles apart, and closing any descriptor of the
// file would drop every one of them. They meet other programs' record locks all
// the same.
DosResult lockRange(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, short type) {
    HandleEntry* e = entryOf(handle);
    if (e == nullptr) return failure(DOSERR_INVALID_HANDLE);
    if (e->kind != HandleKind::DiskFile || length == 0) return success(0);  // fcntl's length 0 runs to the end
    if (e->access == DOS_ACCESS_READ) return failure(DOSERR_ACCESS_DENIED);
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    int result;
    while ((result = ::fcntl(e->fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    if (result == 0) return success(0);
    if (errno == EACCES || errno == EAGAIN) return failure(DOSERR_LOCK_VIOLATION);
    return failure(dosErrorOf(errno));
}

}  // namespace

DosResult dosLockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
    return lockRange(handle, offset, length, F_WRLCK);
}

DosResult dosUnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
    return lockRange(handle, offset, length, F_UNLCK);
}

DosResult dosRenameFile(std::string_view from, std::string_view to) {
    const MappedName source = mapDosName(from);
    const MappedName target = mapDosName(to);
    if (source.error) return failure(source.error);
    if (target.error) return failure(target.error);
    if (source.device != DosDevice::None || target.device != DosDevice::None || writeProtected)
        return failure(DOSERR_ACCESS_DENIED);
    struct stat st {};
    if (lstat(source.path.c_str(), &st) != 0) return failure(errorForPath(errno, source.path));
    // DOS never renames onto an existing name.
    if (lstat(target.path.c_str(), &st) == 0) return failure(DOSERR_ACCESS_DENIED);
    int result = renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS))
        result = ::rename(source.path.c_str(), target.path.c_str());  // a file system without the flag
    if (result == 0) return success(0);
    const int err = errno;
    if (err == EEXIST) return failure(DOSERR_ACCESS_DENIED);
    if (err == ENOENT) return failure(DOSERR_PATH_NOT_FOUND);  // the source was there: the target's directory is not
    return failure(dosErrorOf(err));
}

DosResult dosFindFirst(std::string_view name, std::uint8_t attr) {
    const MappedName mapped = mapDosName(name);
    if (mapped.error) return failure(mapped.error);
    if (mapped.device != DosDevice::None) return failure(DOSERR_NO_MORE_FILES);
    const std::string& path = mapped.path;
    if (path.back() == '/') return failure(DOSERR_NO_MORE_FILES);
    const std::string dir = parentOf(path);
    const std::string pattern = finalComponentOf(path);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return failure(errno == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND);
    const std::uint8_t allowed = attr | ATTR_SEARCH_ALWAYS;
    std::string found;
    std::uint32_t size = 0;
    while (const dirent* entry = readdir(d)) {
        const std::string entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        if (!wildcardMatch(pattern, entryName)) continue;
        const std::string entryPath = dir == "/" ? "/" + entryName : dir + "/" + entryName;
        struct stat st {};
        if (stat(entryPath.c_str(), &st) != 0) continue;  // a dangling link names nothing
        const std::uint8_t entryAttr = attributesOf(entryName, st, entryPath);
        if ((entryAttr & ATTR_SEARCH_SPECIAL & ~allowed) != 0) continue;
        // Of several matches, report the same one whatever order the host lists them in.
        if (found.empty() || entryName < found) {
            found = entryName;
            size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        }
    }
    closedir(d);
    if (found.empty()) return failure(DOSERR_NO_MORE_FILES);
    return success(size);
}

DosResult dosChangeDirectory(std::string_view name) {
    const MappedName mapped = mapDosName(name);
    if (mapped.error) return failure(mapped.error);
    if (mapped.device != DosDevice::None || name.empty()) return failure(DOSERR_PATH_NOT_FOUND);
    if (::chdir(mapped.path.c_str()) != 0) {
        const int err = errno;
        return failure(err == ENOENT || err == ENOTDIR ? DOSERR_PATH_NOT_FOUND : dosErrorOf(err));
    }
    return success(0);
}

std::uint16_t dosExtendedError() { return lastError; }

const HostRefusal& dosLastRefusal() { return lastRefusal; }

std::uint32_t dosLargestFreeBlock() { return freeMemoryForTests ? freeMemoryForTests : DEFAULT_FREE_BLOCK; }

void setDiskSpace(long long bytes) { diskSpaceLeft = bytes < 0 ? -1 : bytes; }

void setDiskWriteFault(std::uint16_t code) { diskWriteFault = code; }

void setWriteProtected(bool on) { writeProtected = on; }

void setOpenFault(std::uint16_t code, int times) {
    openFault = code;
    openFaultsLeft = code != 0 && times > 0 ? times : 0;
}

void setFreeMemoryForTests(std::uint32_t bytes) { freeMemoryForTests = bytes; }

void setReadAhead(bool on) {
    dropAllReadAhead();
    readAheadOn = on;
}

void releaseSpareDescriptor() {
    if (spareDescriptor >= 0) ::close(spareDescriptor);
    spareDescriptor = -1;
}

void resetDos() {
    for (HandleEntry& e : handles()) {
        if (e.fd >= 0) ::close(e.fd);
        e = HandleEntry{};
    }
    if (spareDescriptor < 0) spareDescriptor = ::open("/dev/null", O_RDONLY | OPEN_FLAGS);
    setStandardHandles(handles());
    diskSpaceLeft = -1;
    diskWriteFault = 0;
    writeProtected = false;
    openFault = 0;
    openFaultsLeft = 0;
    freeMemoryForTests = 0;
    lastError = 0;
    lastRefusal = {};
    readAheadOn = true;
}

}  // namespace platform
