// DOS over the host: file services, paths, text files and the run time, the
// process, the shell, and the ANSI driver on standard output.
// This header: file handles on POSIX descriptors, DOS names mapped to host paths,
// errno mapped to DOS error codes. Every call answers as DOS does: carry
// (ok == false) with an error code, or a value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace platform {

struct DosResult {
    bool ok = true;
    std::uint16_t error = 0;  // DOS error code when !ok
    std::uint32_t value = 0;  // handle, byte count or position when ok
};

// Open access modes (low bits) and the sharing mode.
constexpr std::uint8_t DOS_ACCESS_READ = 0;
constexpr std::uint8_t DOS_ACCESS_WRITE = 1;
constexpr std::uint8_t DOS_ACCESS_READ_WRITE = 2;
constexpr std::uint8_t DOS_SHARE_DENY_NONE = 0x40;

// Seek methods.
constexpr std::uint8_t DOS_SEEK_SET = 0;
constexpr std::uint8_t DOS_SEEK_CUR = 1;
constexpr std::uint8_t DOS_SEEK_END = 2;

// File attributes.
constexpr std::uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr std::uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr std::uint8_t DOS_ATTR_VOLUME = 0x08;
constexpr std::uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t DOS_ATTR_ARCHIVE = 0x20;

// The standard handles.
constexpr std::uint16_t DOS_STDIN = 0;
constexpr std::uint16_t DOS_STDOUT = 1;
constexpr std::uint16_t DOS_STDERR = 2;  // the host's standard error

DosResult dosOpenHandle(std::string_view name, std::uint8_t mode);      // 3Dh
DosResult dosCreateHandle(std::string_view name, std::uint8_t attr);    // 3Ch
// 5Bh: as 3Ch, but a name that is there is left as it is and answers 80 (file
// exists), so that of two programs creating one file at once, one creates it and
// the other learns to open it.
DosResult dosCreateNewHandle(std::string_view name, std::uint8_t attr);
DosResult dosCloseHandle(std::uint16_t handle);                         // 3Eh
// The bytes of a text, for the write service.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// 3Fh and 40h: as many bytes as the span holds, up to FFFFh (what CX can count).
DosResult dosReadHandle(std::uint16_t handle, std::span<std::uint8_t> buffer);
DosResult dosWriteHandle(std::uint16_t handle, std::span<const std::uint8_t> bytes);
// Whether what is written to the handle goes to the screen's ANSI driver.
bool dosHandleIsConsole(std::uint16_t handle);
// 40h with a count of 0: the file ends at the handle's pointer (cut or grown).
DosResult dosTruncateHandle(std::uint16_t handle);
DosResult dosEraseFile(std::string_view name);                          // 41h
DosResult dosSeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t method);  // 42h
DosResult dosRenameFile(std::string_view from, std::string_view to);    // 56h
// 5Ch: `length` bytes from `offset` locked for the handle (AL 0), or let go (AL 1).
// Never waits: a range that another handle holds, in this program or another,
// answers 33 (lock violation) at once, for the caller to try again. The lock is
// the handle's own: no other handle on the file takes it or drops it, and closing
// the handle lets it go. Only a handle that can write locks (5 otherwise); a
// device's handle and a length of 0 have nothing to lock. Letting go of a range
// that is not held is no error.
DosResult dosLockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
DosResult dosUnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// 4Eh: true when a file matching the name (wildcards ? and *) has only attributes
// within `attr` (read-only and archive are always allowed); value: its size.
// Host dot files are hidden; a file without write permission is read-only.
DosResult dosFindFirst(std::string_view name, std::uint8_t attr);
// 47h / 3Bh: the current directory as DOS shows it ("C:\PCB"), and a change of it.
std::string dosCurrentDirectory();
DosResult dosChangeDirectory(std::string_view name);
// 48h with FFFFh paragraphs: the largest block DOS could give.
std::uint32_t dosLargestFreeBlock();

// 59h: the DOS error code of the last service that failed (0 before any did).
std::uint16_t dosExtendedError();
// True when the name begins with a drive ("C:\PCB", "d:PCB").
bool dosNameHasDrive(std::string_view name);

// The host path of a DOS name: "\" to "/", drive letters through VELDRIVE_x, each
// component matched without regard to case where it exists. Empty when the drive
// is not mapped. Device names (NUL, CON, PRN, LPT1-3) are not paths: only the
// handle services know them.
std::string hostPathOf(std::string_view dosName);
// The host file a DOS name names, as a message to the sysop names it: the absolute
// host path (a printer: its VELLPTn file); NUL, CON and a name on a drive that is
// not mapped as the DOS name itself.
std::string hostFileNameOf(std::string_view dosName);
// The host's side of the last open or create that failed: the host path tried (as
// hostFileNameOf gives it) and why, in a sysop's words ("no such file", "no such
// folder", "permission denied", "a folder, not a file"). DOS error codes say less.
struct HostRefusal {
    std::string path;
    std::string cause;
};
const HostRefusal& dosLastRefusal();
// The DOS name by which the door reaches an absolute host path: the drive whose
// root holds it most closely (C wins a tie). Empty when no drive holds it.
std::string dosNameOf(const std::string& hostPath);
// The spelling under which `name` exists in the host directory `dir`, found as a
// DOS name's component is (exactly, or else without regard to case, the same one
// of several every time); `name` itself when none exists.
std::string hostSpellingIn(const std::string& dir, const std::string& name);
// DOS error code of a host errno.
std::uint16_t dosErrorOf(int hostErrno);

// The fatal path's error file has to go in even when the host's descriptors are
// used up (that may be why the door ends): DOS holds one spare from its reset, and
// this lets it go for the next open. Once; a later reset takes a new one.
void releaseSpareDescriptor();

// Test hooks.
// After `bytes` more bytes have been written to disk files, writes come up short
// as on a full disk; a negative value turns the limit off.
void setDiskSpace(long long bytes);
// Disk writes fail with this DOS error, nothing written; 0 turns the fault off.
void setDiskWriteFault(std::uint16_t code);
// Opens for writing, creates, erases and renames are refused (access denied), as on
// a write-protected disk or a node mounted read-only.
void setWriteProtected(bool on);
// The next `times` opens of disk files are refused with this DOS error, nothing
// opened, as when another program holds the file (a sharing violation, 32); 0
// times turns the fault off.
void setOpenFault(std::uint16_t code, int times);
// What dosLargestFreeBlock reports; 0 restores the real answer.
void setFreeMemoryForTests(std::uint32_t bytes);
// Off: every read goes straight to the host, as a comparison for reading ahead.
void setReadAhead(bool on);
// Closes every handle above the standard ones and clears the hooks.
void resetDos();

}  // namespace platform
