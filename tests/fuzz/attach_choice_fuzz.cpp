// Where the door offers its console, from VELATTACH and the node's folder; read
// only, nothing is listened on. The input is NUL-separated: the folder, then the
// environment's entries. The first VELATTACH entry decides: "off" offers nothing,
// another value is the socket's path; unset or empty, the socket is console.sock
// in the folder. A console that is offered always has a path.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/console/attach_server.h"

namespace {

constexpr std::string_view VARIABLE = "VELATTACH=";
constexpr std::string_view OFF = "off";

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "VELATTACH: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (;;) {
        const auto nul = bytes.find('\0');
        parts.emplace_back(bytes.substr(0, nul));
        if (nul == std::string_view::npos) break;
        bytes.remove_prefix(nul + 1);
    }
    const std::string folder = parts.front();
    const std::vector<std::string> environment(parts.begin() + 1, parts.end());

    const platform::AttachChoice choice = platform::chooseAttach(environment, folder);

    const std::string* setting = nullptr;
    for (const std::string& entry : environment)
        if (entry.starts_with(VARIABLE)) {
            setting = &entry;
            break;
        }
    const std::string value = setting ? setting->substr(VARIABLE.size()) : std::string();
    if (value == OFF) {
        require(choice.off, "VELATTACH=off offered the console");
        return 0;
    }
    require(!choice.off, "the console withheld without VELATTACH=off");
    require(!choice.path.empty(), "a console offered on no path");
    if (!value.empty()) {
        require(choice.path == value, "the socket is not where VELATTACH says");
        return 0;
    }
    const std::string name = platform::CONSOLE_SOCKET_NAME;
    if (folder.empty()) {
        require(choice.path == name, "without a folder the socket is not console.sock here");
        return 0;
    }
    require(choice.path.size() > folder.size() && choice.path.starts_with(folder) && choice.path.ends_with("/" + name),
            "the socket is not console.sock in the node's folder");
    const std::size_t between = choice.path.size() - folder.size() - name.size();
    require(between == (folder.ends_with('/') ? 0u : 1u), "the socket's path is not the folder's and its name");
    return 0;
}
