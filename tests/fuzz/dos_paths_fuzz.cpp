// DOS names mapped to host paths over drives of a scratch folder: C and E side by
// side, D inside C. The first byte picks the current directory, the rest is the
// DOS name. A device has no path; a drive without a root is "path not found"; a
// name from a drive's root lands under that root, whatever ".." it holds, in plain
// components; a relative name stays relative; and the DOS name of a path that a
// drive holds maps back to that path.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/dos/paths.h"
#include "platform/dos/process.h"

namespace {

namespace fs = std::filesystem;

void require(bool holds, const char* what, std::string_view name) {
    if (holds) return;
    std::fprintf(stderr, "DOS paths: %s: \"%.*s\"\n", what, static_cast<int>(name.size()), name.data());
    std::abort();
}

struct Drive {
    char letter;
    const char* folder;  // in the scratch folder
};
constexpr Drive DRIVES[] = {{'C', "c"}, {'D', "c/Door"}, {'E', "e"}};

struct Place {
    const char* folder;
    char drive;  // the current drive there
};
// The scratch folder itself is under no drive: C is then current, as DOS starts.
constexpr Place PLACES[] = {{"c", 'C'},      {"c/PCB", 'C'}, {"c/Door", 'D'},
                            {"c/Door/Cfg", 'D'}, {"e", 'E'}, {"", 'C'}};

struct Node {
    std::array<std::string, std::size(DRIVES)> roots;
    std::string top;
};

// Folders and files in mixed case, so components find their spellings.
const Node& node() {
    static const Node n = [] {
        Node made;
        made.top = fs::canonical(fuzz::scratch()).string();
        for (const char* dir : {"c/PCB", "c/Door/Cfg", "e/Sub"}) fs::create_directories(made.top + "/" + dir);
        fuzz::writeFile("c/PCB/Users", "U");
        fuzz::writeFile("c/Door/tut11G", "T");
        fuzz::writeFile("e/Sub/Mixed.Case", "M");
        for (std::size_t i = 0; i < std::size(DRIVES); ++i) made.roots[i] = made.top + "/" + DRIVES[i].folder;
        return made;
    }();
    return n;
}

const std::string* rootOf(char letter) {
    const char upper = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    for (std::size_t i = 0; i < std::size(DRIVES); ++i)
        if (DRIVES[i].letter == upper) return &node().roots[i];
    return nullptr;
}

bool under(const std::string& root, const std::string& path) {
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// What follows a root: "/" and components that are neither empty (but for a final
// "/") nor "." or "..".
bool plainComponents(std::string_view rest) {
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view c = rest.substr(0, slash);
        if (c.empty() || c == "." || c == "..") return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

std::string withoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Node& n = node();
    fuzz::Input in(data, size);
    const Place& place = PLACES[in.take() % std::size(PLACES)];
    const std::string_view name = in.rest();

    auto& environment = platform::environmentEntries();
    environment.clear();
    for (std::size_t i = 0; i < std::size(DRIVES); ++i)
        environment.push_back(std::string("VELDRIVE_") + DRIVES[i].letter + "=" + n.roots[i]);
    const std::string here = place.folder[0] ? n.top + "/" + place.folder : n.top;
    if (::chdir(here.c_str()) != 0) std::abort();

    const platform::MappedName mapped = platform::mapDosName(name);
    if (mapped.device != platform::DosDevice::None) {
        require(mapped.path.empty() && mapped.error == 0, "a device with a path or an error", name);
        return 0;
    }

    // The name as DOS reads it: up to a NUL, either slash.
    std::string dos(name.substr(0, name.find('\0')));
    for (char& c : dos)
        if (c == '\\') c = '/';
    const bool hasDrive = platform::dosNameHasDrive(dos);
    const char letter = hasDrive ? static_cast<char>(dos[0] & ~0x20) : place.drive;
    const std::string rest = hasDrive ? dos.substr(2) : dos;
    const std::string* root = rootOf(letter);
    if (!root) {
        require(mapped.error == platform::DOSERR_PATH_NOT_FOUND && mapped.path.empty(),
                "a drive without a root was not \"path not found\"", name);
        return 0;
    }
    require(mapped.error == 0, "a name on a drive that has a root was refused", name);
    const bool fromRoot = (!rest.empty() && rest.front() == '/') || letter != place.drive;
    if (!fromRoot) {
        require(!mapped.path.empty() && mapped.path.front() != '/', "a relative name became absolute", name);
        return 0;
    }
    require(under(*root, mapped.path), "a name climbed out of its drive's root", name);
    require(plainComponents(std::string_view(mapped.path).substr(root->size())),
            "a path below the root that is not plain components", name);

    const std::string back = platform::dosNameOf(mapped.path);
    require(!back.empty(), "a path under a drive's root has no DOS name", name);
    const platform::MappedName again = platform::mapDosName(back);
    if (again.device == platform::DosDevice::None)
        require(again.error == 0 && withoutTrailingSlashes(again.path) == withoutTrailingSlashes(mapped.path),
                "the DOS name of a path does not map back to it", name);
    return 0;
}
