// DOS names over the host's file system. A drive letter stands for the directory in
// VELDRIVE_x; without that variable only C: exists, and it is the host's "/". A
// name without a drive is relative to the host's current directory, or with a
// leading "\" to the root of the current drive. Components are matched without
// regard to case, since DOS programs spell names in capitals and sysops' files
// keep whatever case they were copied with.
#include "platform/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/dos/process.h"

namespace platform {

namespace {

constexpr std::string_view DRIVE_VARIABLE = "VELDRIVE_";
constexpr std::string_view PRINTER_VARIABLE = "VELLPT";
constexpr char DEFAULT_DRIVE = 'C';
constexpr char DRIVE_SEPARATOR = ':';
constexpr char EXTENSION_SEPARATOR = '.';

struct DeviceName {
    std::string_view name;
    DosDevice device;
    int printer;
};
constexpr std::array<DeviceName, 6> DEVICE_NAMES{{
    {"NUL", DosDevice::Null, 0},
    {"CON", DosDevice::Console, 0},
    {"PRN", DosDevice::Printer, 1},
    {"LPT1", DosDevice::Printer, 1},
    {"LPT2", DosDevice::Printer, 2},
    {"LPT3", DosDevice::Printer, 3},
}};

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string environmentValue(std::string_view name) {
    for (const std::string& entry : environmentEntries()) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The root as the host spells it, so it compares with getcwd().
std::string canonicalRoot(const std::string& value) {
    if (char* real = realpath(value.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    return withoutTrailingSlashes(value);
}

std::optional<std::string> driveRoot(char letter) {
    const std::string value = environmentValue(std::string(DRIVE_VARIABLE) + letter);
    if (!value.empty()) return canonicalRoot(value);
    if (letter == DEFAULT_DRIVE) return std::string("/");
    return std::nullopt;
}

bool isUnder(const std::string& root, const std::string& path) {
    if (root == "/") return !path.empty() && path.front() == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::string hostCurrentDirectory() {
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
    return std::string(buffer.data());
}

struct HoldingDrive {
    char letter = DEFAULT_DRIVE;
    std::string root = "/";
    std::string path;
    bool underRoot = false;
};

// The drive whose root holds the host path most closely; C wins a tie.
HoldingDrive driveHolding(const std::string& path) {
    HoldingDrive best;
    best.path = path;
    if (auto root = driveRoot(DEFAULT_DRIVE)) best.root = *root;
    best.underRoot = isUnder(best.root, best.path);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter == DEFAULT_DRIVE) continue;
        auto root = driveRoot(letter);
        if (!root || !isUnder(*root, best.path)) continue;
        if (!best.underRoot || root->size() > best.root.size()) {
            best.letter = letter;
            best.root = *root;
            best.underRoot = true;
        }
    }
    return best;
}

HoldingDrive currentDrive() { return driveHolding(hostCurrentDirectory()); }

// The drive's path as DOS names it: its letter and the part below its root.
std::string dosNameOnDrive(const HoldingDrive& drive) {
    std::string rest;
    if (!drive.underRoot)
        rest = drive.path.empty() ? std::string() : drive.path.substr(1);
    else if (drive.path.size() > drive.root.size())
        rest = drive.path.substr(drive.root == "/" ? 1 : drive.root.size() + 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, drive.letter) + DRIVE_SEPARATOR + "\\" + rest;
}

std::string joinPath(const std::string& base, const std::string& part) {
    if (base.empty()) return part;
    return base.back() == '/' ? base + part : base + "/" + part;
}

}  // namespace

// The existing spelling of `component` in `dir`, or the component as given.
std::string hostSpellingIn(const std::string& dir, const std::string& component) {
    struct stat st {};
    if (lstat(joinPath(dir, component).c_str(), &st) == 0) return component;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return component;
    std::string found;
    while (const dirent* entry = readdir(d)) {
        const std::string_view name(entry->d_name);
        // Two spellings of one name: take the same one every time.
        if (sameNameIgnoringCase(name, component) && (found.empty() || name < found)) found = name;
    }
    closedir(d);
    return found.empty() ? component : found;
}

// Declared in dos.h: the door's $DOOR.BAT asks it too.
bool dosNameHasDrive(std::string_view name) {
    return name.size() >= 2 && isLetter(name[0]) && name[1] == DRIVE_SEPARATOR;
}

namespace {

// `rest` uses "/" already. An absolute name cannot climb above its drive's root.
std::string resolveComponents(const std::string& base, bool absolute, const std::string& rest) {
    std::vector<std::string> parts;
    auto pathOf = [&](const std::vector<std::string>& ps) {
        std::string path = absolute ? base : std::string();
        for (const std::string& p : ps) path = joinPath(path, p);
        return path;
    };
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        const std::string component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(component);
            continue;
        }
        parts.push_back(hostSpellingIn(pathOf(parts), component));
    }
    std::string path = pathOf(parts);
    if (!rest.empty() && rest.back() == '/' && !parts.empty()) path += '/';
    return path.empty() ? std::string(".") : path;
}

bool deviceOf(const std::string& name, MappedName& out) {
    std::string last = finalComponentOf(name);
    if (name.find('/') == std::string::npos && last.size() >= 2 && last[1] == DRIVE_SEPARATOR)
        last.erase(0, 2);
    if (!last.empty() && last.back() == DRIVE_SEPARATOR) last.pop_back();
    const std::string base = last.substr(0, last.find(EXTENSION_SEPARATOR));
    for (const DeviceName& d : DEVICE_NAMES) {
        if (sameNameIgnoringCase(base, d.name)) {
            out.device = d.device;
            out.printer = d.printer;
            return true;
        }
    }
    return false;
}

std::string dosForm(std::string_view dosName) {
    std::string name(dosName.substr(0, dosName.find('\0')));
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

MappedName mapPath(const std::string& name) {
    MappedName out;
    std::string rest = name;
    std::string base;
    bool absolute = false;
    if (dosNameHasDrive(rest)) {
        const char letter = upperAscii(rest[0]);
        rest.erase(0, 2);
        const auto root = driveRoot(letter);
        if (!root) {
            out.error = DOSERR_PATH_NOT_FOUND;
            return out;
        }
        // "C:NAME" is relative to the drive's current directory, which only the
        // current drive has here; the others stand at their roots.
        const bool relative = (rest.empty() || rest.front() != '/') && letter == currentDrive().letter;
        if (!relative) {
            absolute = true;
            base = *root;
        }
    } else if (!rest.empty() && rest.front() == '/') {
        absolute = true;
        base = currentDrive().root;
    }
    out.path = resolveComponents(base, absolute, rest);
    return out;
}

}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

namespace {

bool globMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (globMatch(pattern, name)) return true;
    if (name.find(EXTENSION_SEPARATOR) != std::string_view::npos) return false;
    return globMatch(pattern, std::string(name) + EXTENSION_SEPARATOR);
}

std::string parentOf(const std::string& hostPath) {
    const std::string path = withoutTrailingSlashes(hostPath);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string finalComponentOf(const std::string& hostPath) {
    const std::string path = withoutTrailingSlashes(hostPath);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

MappedName mapDosName(std::string_view dosName) {
    const std::string name = dosForm(dosName);
    MappedName device;
    if (deviceOf(name, device)) return device;
    return mapPath(name);
}

std::string printerPath(int number) {
    return environmentValue(std::string(PRINTER_VARIABLE) + static_cast<char>('0' + number));
}

std::string hostPathOf(std::string_view dosName) {
    const MappedName mapped = mapPath(dosForm(dosName));
    return mapped.error ? std::string() : mapped.path;
}

std::string absoluteHostPath(const std::string& hostPath) {
    if (!hostPath.empty() && hostPath.front() == '/') return hostPath;
    const std::string cwd = hostCurrentDirectory();
    if (hostPath.empty() || hostPath == ".") return cwd;
    return joinPath(cwd, hostPath);
}

std::string hostFileNameOf(std::string_view dosName) {
    const MappedName mapped = mapDosName(dosName);
    if (mapped.device == DosDevice::Printer && !printerPath(mapped.printer).empty())
        return absoluteHostPath(printerPath(mapped.printer));
    if (mapped.device != DosDevice::None || mapped.error) return std::string(dosName);
    return absoluteHostPath(mapped.path);
}

std::string dosCurrentDirectory() { return dosNameOnDrive(currentDrive()); }

std::string dosNameOf(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.front() != '/') return {};
    const HoldingDrive drive = driveHolding(withoutTrailingSlashes(hostPath));
    return drive.underRoot ? dosNameOnDrive(drive) : std::string();
}

}  // namespace platform
