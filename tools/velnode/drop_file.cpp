#include "velnode/drop_file.h"

#include "platform/dos/paths.h"

namespace {

constexpr std::string_view DORINFO_STEM = "DORINFO";
constexpr std::string_view DORINFO_EXTENSION = ".DEF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// DORINFOn.DEF: the stem, the node's digits, the extension.
bool isDorinfoName(std::string_view name) {
    if (name.size() <= DORINFO_STEM.size() + DORINFO_EXTENSION.size()) return false;
    const std::string_view stem = name.substr(0, DORINFO_STEM.size());
    const std::string_view extension = name.substr(name.size() - DORINFO_EXTENSION.size());
    const std::string_view node =
        name.substr(DORINFO_STEM.size(), name.size() - DORINFO_STEM.size() - DORINFO_EXTENSION.size());
    for (char c : node)
        if (!isDigit(c)) return false;
    return platform::sameNameIgnoringCase(stem, DORINFO_STEM) &&
           platform::sameNameIgnoringCase(extension, DORINFO_EXTENSION);
}

}  // namespace

std::optional<DropFormat> dropFormatOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (DropFormat format : {DropFormat::DOOR32_SYS, DropFormat::DOOR_SYS, DropFormat::PCBOARD_SYS})
        if (platform::sameNameIgnoringCase(name, formatName(format))) return format;
    if (isDorinfoName(name)) return DropFormat::DORINFO_DEF;
    return std::nullopt;
}

const char* formatName(DropFormat format) {
    switch (format) {
    case DropFormat::DOOR32_SYS: return "DOOR32.SYS";
    case DropFormat::DOOR_SYS: return "DOOR.SYS";
    case DropFormat::DORINFO_DEF: return "DORINFOn.DEF";
    case DropFormat::PCBOARD_SYS: return "PCBOARD.SYS";
    }
    return "drop file";
}

bool readDropFile(DropFormat format, std::string_view bytes, DropFile& out, std::string& why) {
    if (bytes.size() > MAX_DROP_FILE_BYTES) {
        why = "is larger than any drop file (" + std::to_string(MAX_DROP_FILE_BYTES) + " bytes)";
        return false;
    }
    out = DropFile{};
    out.format = format;
    switch (format) {
    case DropFormat::DOOR32_SYS: return readDoor32Sys(bytes, out, why);
    case DropFormat::DOOR_SYS: return readDoorSys(bytes, out, why);
    case DropFormat::DORINFO_DEF: return readDorinfoDef(bytes, out, why);
    case DropFormat::PCBOARD_SYS: return readBbsPcbSys(bytes, out, why);
    }
    return false;
}
