#include "velnode/drop_lines.h"

#include <charconv>
#include <climits>
#include <cstdio>

namespace {

constexpr std::size_t MAX_LINE_LENGTH = 255;
constexpr char DOS_END_OF_FILE = '\x1a';
constexpr char TAB = '\t';
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE_CHAR = 0x7f;
constexpr long LARGEST_SHOWN_WHOLE = 99999;  // five digits fill the field
constexpr long THOUSAND = 1000;
constexpr std::string_view COM_PREFIX = "COM";
constexpr long LOCAL_PORT = 0;

bool isBlank(char c) { return c == ' ' || c == TAB; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isBinary(unsigned char c) { return (c < FIRST_PRINTABLE && c != TAB) || c == DELETE_CHAR; }

bool parseDecimal(std::string_view s, long& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool DropLines::split(std::string_view bytes, std::size_t fewest, std::string_view format, std::string& why) {
    lines_.clear();
    const std::size_t end = bytes.find(DOS_END_OF_FILE);
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    if (bytes.empty()) {
        why = "is empty";
        return false;
    }
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (!isBinary(static_cast<unsigned char>(line[i]))) continue;
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned char>(line[i]));
            why = about(static_cast<int>(lines_.size() + 1), std::string("binary byte ") + code + ", not a text drop file");
            return false;
        }
        if (line.size() > MAX_LINE_LENGTH) {
            why = about(static_cast<int>(lines_.size() + 1),
                        "longer than " + std::to_string(MAX_LINE_LENGTH) + " characters");
            return false;
        }
        lines_.push_back(line);
    }
    if (lines_.size() < fewest) {
        why = "has " + std::to_string(lines_.size()) + (lines_.size() == 1 ? " line" : " lines") + "; a " +
              std::string(format) + " has at least " + std::to_string(fewest);
        return false;
    }
    return true;
}

std::string_view DropLines::text(int line) const {
    if (line < 1 || static_cast<std::size_t>(line) > lines_.size()) return {};
    return trimmed(lines_[static_cast<std::size_t>(line - 1)]);
}

bool DropLines::number(int line, std::string_view what, long min, long max, long& out, std::string& why) const {
    if (!clampedNumber(line, what, LONG_MIN, LONG_MAX, out, why)) return false;
    if (out >= min && out <= max) return true;
    why = about(line, std::string(what) + " " + std::to_string(out) + " is out of range (" + std::to_string(min) +
                          " to " + std::to_string(max) + ")");
    return false;
}

bool DropLines::clampedNumber(int line, std::string_view what, long min, long max, long& out,
                              std::string& why) const {
    const std::string_view value = text(line);
    if (!parseDecimal(value, out)) {
        why = about(line, std::string(what) + " \"" + std::string(value) + "\" is not a number");
        return false;
    }
    if (out < min) out = min;
    if (out > max) out = max;
    return true;
}

bool DropLines::leadingNumber(int line, std::string_view what, long& out, std::string& why) const {
    const std::string_view value = text(line);
    if (parseDecimal(value.substr(0, value.find_first_of(" \t,")), out)) return true;
    why = about(line, std::string(what) + " \"" + std::string(value) + "\" does not begin with a number");
    return false;
}

bool DropLines::comPort(int line, long& out, std::string& why) const {
    std::string_view value = text(line);
    const std::string shown(value);
    if (!value.empty() && value.back() == ':') value.remove_suffix(1);
    bool prefixed = value.size() > COM_PREFIX.size();
    for (std::size_t i = 0; prefixed && i < COM_PREFIX.size(); ++i)
        prefixed = upperAscii(value[i]) == COM_PREFIX[i];
    if (prefixed && parseDecimal(value.substr(COM_PREFIX.size()), out) && out >= 0) return true;
    why = about(line, "\"" + shown + "\" is not a COM port (COM0 local, COM1, COM2, ...)");
    return false;
}

std::string DropLines::about(int line, std::string_view message) {
    return "line " + std::to_string(line) + ": " + std::string(message);
}

void setComPortLine(DropFile& out, long port, long baud) {
    const bool local = port == LOCAL_PORT;
    out.line = local ? CallerLine::LOCAL : CallerLine::STDIO;
    out.connectSpeed = local ? "Local" : connectSpeedOf(baud);
}

std::string joinedName(std::string_view first, std::string_view last) {
    first = trimmed(first);
    last = trimmed(last);
    if (first.empty() || last.empty()) return std::string(first.empty() ? last : first);
    return std::string(first) + " " + std::string(last);
}

std::string connectSpeedOf(long baud) {
    if (baud <= 0) return "TCP";
    if (baud <= LARGEST_SHOWN_WHOLE) return std::to_string(baud);
    return std::to_string(baud / THOUSAND) + "K";
}
