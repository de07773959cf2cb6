#include "velnode/node_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/paths.h"
#include "state/session_state.h"
#include "pcbrec/record_text.h"
#include "velnode/caller_records.h"

namespace {

constexpr const char* PCBSYS_NAME = "PCBOARD.SYS";
constexpr const char* PCBDAT_NAME = "PCBOARD.DAT";
constexpr const char* USERS_NAME = "USERS";
constexpr const char* CALLER_LOG_NAME = "CALLER";
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as the BBS's own files
constexpr std::size_t LONGEST_PCBDAT_TEXT = 254;  // what the door keeps of a text line
constexpr std::size_t LARGEST_PCBDAT = 1 << 20;
constexpr std::size_t NAME_SCAN_RECORDS = 256;  // records read at once when searching by name
constexpr std::uint32_t SYSOP_RECORD = 1;  // the one a LOCAL session reads and writes

bool fail(Failure& failure, const std::string& subject, const std::string& message) {
    failure = {subject, message};
    return false;
}

std::string errnoText() { return std::strerror(errno); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, and says whether the close went well (a write may fail only there).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The whole of a pread or pwrite, however many calls it takes.
template <typename Transfer, typename Byte>
bool wholeAt(Transfer transfer, int fd, Byte* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool writeAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    return wholeAt(::pwrite, fd, data, size, offset);
}

bool readAllAt(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
    return wholeAt(::pread, fd, data, size, offset);
}

// The file holds exactly these bytes afterwards.
bool writeWholeFile(const std::string& path, std::string_view bytes, Failure& failure) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE));
    if (fd.get() < 0) return fail(failure, path, "cannot write: " + errnoText());
    if (!writeAllAt(fd.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0) ||
        ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || !fd.close())
        return fail(failure, path, "cannot write: " + errnoText());
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string realPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string finalOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file in an existing folder, spelled as the door will find it.
bool placeFile(const std::string& path, std::string& out, Failure& failure) {
    const std::string name = finalOf(path);
    if (name.empty() || name == "." || name == "..") return fail(failure, path, "is not a file name");
    const std::string folder = realPathOf(parentOf(path));
    if (folder.empty()) return fail(failure, parentOf(path), errnoText());
    out = joined(folder, platform::hostSpellingIn(folder, name));
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(failure, out, "is a directory");
    return true;
}

bool dosNameFor(const std::string& hostPath, std::string& out, Failure& failure) {
    out = platform::dosNameOf(hostPath);
    if (out.empty()) return fail(failure, hostPath, "is below no DOS drive's root (see VELDRIVE_x)");
    if (out.size() > LONGEST_PCBDAT_TEXT)
        return fail(failure, hostPath, "its DOS name is longer than a PCBOARD.DAT line holds (254 characters)");
    return true;
}

// Another spelling of the node's PCBOARD.SYS would be opened in place of the one
// written, since the door takes an exact match first.
bool removeOtherSpellings(const std::string& dir, const std::string& kept, Failure& failure) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail(failure, dir, errnoText());
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != kept && platform::sameNameIgnoringCase(name, PCBSYS_NAME)) others.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : others) {
        const std::string path = joined(dir, name);
        if (::unlink(path.c_str()) != 0) return fail(failure, path, "cannot remove: " + errnoText());
    }
    return true;
}

// The record of a caller whom the drop file gives no number: the one that holds his
// name, else the first blank one, else the next after the last. Never the sysop's:
// a LOCAL session reads and writes that one as his own.
bool recordByName(int fd, std::uint32_t count, const std::string& name, std::uint32_t& number) {
    std::vector<std::uint8_t> block(NAME_SCAN_RECORDS * USERS_RECORD_SIZE);
    std::uint32_t firstBlank = 0;
    // Counted from 0 here, so the scan starts past the sysop's record.
    for (std::uint32_t first = SYSOP_RECORD; first < count; first += NAME_SCAN_RECORDS) {
        const std::uint32_t n = std::min<std::uint32_t>(NAME_SCAN_RECORDS, count - first);
        if (!readAllAt(fd, block.data(), n * USERS_RECORD_SIZE, static_cast<off_t>(first) * USERS_RECORD_SIZE))
            return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::span<const std::uint8_t> record(block.data() + i * USERS_RECORD_SIZE, USERS_RECORD_SIZE);
            if (holdsName(record, name)) {
                number = first + i + 1;
                return true;
            }
            if (firstBlank == 0 && !isMadeRecord(record)) firstBlank = first + i + 1;
        }
    }
    // An empty file gets a blank record 1 before the caller's.
    number = firstBlank != 0 ? firstBlank : std::max(count, SYSOP_RECORD) + 1;
    return true;
}

}  // namespace

bool readSmallFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& why) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        why = "cannot read: " + errnoText();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "cannot read: " + std::string(std::strerror(EISDIR));
        return false;
    }
    bytes.assign(limit + 1, '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read: " + errnoText();
            return false;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return true;
}

bool planNode(const std::string& dropPath, DropFormat format, const NodeOptions& options, NodePaths& out,
              Failure& failure) {
    const std::string given = options.directory.empty() ? parentOf(dropPath) : options.directory;
    out = NodePaths{};
    out.directory = realPathOf(given);
    if (out.directory.empty()) return fail(failure, given, errnoText());
    struct stat st {};
    if (::stat(out.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(failure, given, "is not a directory");

    out.dropFileIsPcbSys = format == DropFormat::PCBOARD_SYS && sameFile(parentOf(dropPath), out.directory);
    out.pcbSys = joined(out.directory, out.dropFileIsPcbSys ? finalOf(dropPath)
                                                            : platform::hostSpellingIn(out.directory, PCBSYS_NAME));
    out.pcbDat = joined(out.directory, platform::hostSpellingIn(out.directory, PCBDAT_NAME));
    out.callerLog = joined(out.directory, platform::hostSpellingIn(out.directory, CALLER_LOG_NAME));
    if (options.usersFile.empty()) {
        out.users = joined(out.directory, platform::hostSpellingIn(out.directory, USERS_NAME));
    } else {
        std::string wanted = options.usersFile;
        if (wanted.front() != '/') {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd) == nullptr) return fail(failure, wanted, errnoText());
            wanted = joined(cwd, wanted);
        }
        if (!placeFile(wanted, out.users, failure)) return false;
    }
    if (!options.pcbDatFile.empty()) return true;
    return dosNameFor(out.directory, out.directoryDos, failure) && dosNameFor(out.users, out.usersDos, failure) &&
           dosNameFor(out.callerLog, out.callerLogDos, failure);
}

bool writePcbDat(const NodePaths& paths, const NodeOptions& options, const std::string& templateText,
                 Failure& failure) {
    if (options.pcbDatFile.empty()) return writeWholeFile(paths.pcbDat, templateText, failure);
    if (sameFile(options.pcbDatFile, paths.pcbDat)) return true;  // the node's own already
    std::string bytes, why;
    if (!readSmallFile(options.pcbDatFile, LARGEST_PCBDAT, bytes, why)) return fail(failure, options.pcbDatFile, why);
    if (bytes.size() > LARGEST_PCBDAT) return fail(failure, options.pcbDatFile, "is larger than any PCBOARD.DAT");
    return writeWholeFile(paths.pcbDat, bytes, failure);
}

bool keepCallerRecord(const std::string& path, const DropFile& drop, const std::string& name,
                      std::uint16_t& recordNumber, Failure& failure, std::string* cutBack) {
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, NEW_FILE_MODE));
    if (fd.get() < 0) return fail(failure, path, "cannot open: " + errnoText());
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // the whole file, however long it grows
    while (::fcntl(fd.get(), F_SETLKW, &lock) != 0)
        if (errno != EINTR) return fail(failure, path, "cannot lock: " + errnoText());

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(failure, path, errnoText());
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (const std::size_t torn = size % USERS_RECORD_SIZE; torn != 0) {
        // Only an append that was cut short (a kill, a crash) leaves part of one of
        // its records at the end; it goes, the whole records before it stay. Bytes no
        // append writes are some other program's file.
        const auto whole = static_cast<off_t>(size - torn);
        std::vector<std::uint8_t> tail(torn);
        if (!readAllAt(fd.get(), tail.data(), tail.size(), whole))
            return fail(failure, path, "cannot read: " + errnoText());
        if (!startsAppendedRecord(tail))
            return fail(failure, path,
                        "is " + std::to_string(size) + " bytes, not a whole number of 400-byte records; left as it is");
        const std::string halfRecord = "the " + std::to_string(torn) + " bytes of a record that an interrupted call";
        if (::ftruncate(fd.get(), whole) != 0)
            return fail(failure, path, "cannot cut off " + halfRecord + " left half written: " + errnoText());
        if (cutBack != nullptr)
            *cutBack = "cut off " + halfRecord + " left half written; its " +
                       std::to_string(whole / USERS_RECORD_SIZE) + " whole records are kept";
        size -= torn;
    }
    const auto count = static_cast<std::uint32_t>(size / USERS_RECORD_SIZE);

    std::uint32_t number = 0;
    if (drop.userNumber) {
        number = *drop.userNumber;
    } else if (!recordByName(fd.get(), count, name, number)) {
        return fail(failure, path, "cannot read: " + errnoText());
    }
    if (number > UINT16_MAX) return fail(failure, path, "holds 65535 records; there is no room for another");
    recordNumber = static_cast<std::uint16_t>(number);

    UserRecord record{};
    const off_t at = static_cast<off_t>(number - 1) * USERS_RECORD_SIZE;
    if (number <= count) {
        if (!readAllAt(fd.get(), record.data(), record.size(), at))
            return fail(failure, path, "cannot read record " + std::to_string(number) + ": " + errnoText());
        if (isMadeRecord(record)) {
            refreshUserRecord(record, drop, name);
        } else {
            makeUserRecord(record, drop, name);
        }
        if (!writeAllAt(fd.get(), record.data(), record.size(), at))
            return fail(failure, path, "cannot write record " + std::to_string(number) + ": " + errnoText());
    } else {
        // Blank records up to the caller's, then his, in one write from the old end.
        std::vector<std::uint8_t> added((number - count) * USERS_RECORD_SIZE);
        for (std::uint32_t i = 0; i + 1 < number - count; ++i)
            blankRecord(RecordKind::USERS, std::span(added).subspan(i * USERS_RECORD_SIZE, USERS_RECORD_SIZE));
        makeUserRecord(std::span(added).subspan(added.size() - USERS_RECORD_SIZE), drop, name);
        if (!writeAllAt(fd.get(), added.data(), added.size(), static_cast<off_t>(size))) {
            const std::string why = errnoText();
            // What did go in (a disk that filled up) would be half a record at the end.
            const bool cut = ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0;
            return fail(failure, path,
                        "cannot write record " + std::to_string(number) + ": " + why +
                            (cut ? "; the file is as it was" : "; nor cut back to its old end: " + errnoText()));
        }
    }
    if (!fd.close()) return fail(failure, path, "cannot write: " + errnoText());  // the lock goes with it
    return true;
}

bool writeNodePcbSys(const NodePaths& paths, std::span<const std::uint8_t> image, Failure& failure) {
    if (!paths.dropFileIsPcbSys)
        return writeWholeFile(paths.pcbSys, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                              failure);
    Descriptor fd(::open(paths.pcbSys.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0 || !writeAllAt(fd.get(), image.data(), image.size(), 0) || !fd.close())
        return fail(failure, paths.pcbSys, "cannot write: " + errnoText());
    return removeOtherSpellings(paths.directory, finalOf(paths.pcbSys), failure);
}
