#include "pcbrec/record_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "state/pcbsys_fields.h"
#include "state/session_state.h"
#include "state/users_fields.h"
#include "util/byte_fields.h"
#include "util/text.h"

namespace {

enum class FieldKind {
    TEXT,           // fixed width, space padded
    CHARACTER,      // one byte shown as a character
    BYTE,           // unsigned 8-bit
    WORD,           // unsigned 16-bit
    SIGNED_WORD,    // signed 16-bit
    RECORD_NUMBER,  // unsigned 16-bit, or the texts "  " / "-1" for no caller
    FLAGS40,        // forty flags in five bytes
    MBF,            // eight-byte MBF double
};

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
    std::size_t offset;
    std::size_t width;
};

constexpr FieldSpec text(std::string_view name, TextField f) { return {name, FieldKind::TEXT, f.offset, f.width}; }
constexpr FieldSpec character(std::string_view name, ByteField f) { return {name, FieldKind::CHARACTER, f.offset, 1}; }
constexpr FieldSpec byte(std::string_view name, ByteField f) { return {name, FieldKind::BYTE, f.offset, 1}; }
constexpr FieldSpec word(std::string_view name, WordField f) { return {name, FieldKind::WORD, f.offset, 2}; }
constexpr FieldSpec signedWord(std::string_view name, WordField f) {
    return {name, FieldKind::SIGNED_WORD, f.offset, 2};
}

// In the order of the image; userRecordText is the same bytes as userRecordNumber.
constexpr std::array PCBSYS_FIELDS{
    text("displayFlag", pcbsys::displayFlag),
    text("printerFlag", pcbsys::printerFlag),
    text("pageBellFlag", pcbsys::pageBellFlag),
    text("callerAlarmFlag", pcbsys::callerAlarmFlag),
    character("sysopFlag", pcbsys::sysopFlag),
    character("graphicsCode", pcbsys::graphicsCode),
    text("portSpeed", pcbsys::portSpeed),
    text("connectSpeed", pcbsys::connectSpeed),
    FieldSpec{"userRecordNumber", FieldKind::RECORD_NUMBER, pcbsys::userRecordNumber.offset, 2},
    text("firstName", pcbsys::firstName),
    signedWord("logonMinute", pcbsys::logonMinute),
    signedWord("timeAdjust", pcbsys::timeAdjust),
    text("logonTime", pcbsys::logonTime),
    signedWord("timeAllowed", pcbsys::timeAllowed),
    byte("conference", pcbsys::conference),
    signedWord("creditMinutes", pcbsys::creditMinutes),
    text("fullName", pcbsys::fullName),
};

constexpr std::array USERS_FIELDS{
    text("name", users::name),
    text("city", users::city),
    text("password", users::password),
    text("dataPhone", users::dataPhone),
    text("voicePhone", users::voicePhone),
    text("lastDateOn", users::lastDateOn),
    text("lastTimeOn", users::lastTimeOn),
    byte("securityLevel", users::securityLevel),
    signedWord("timesOn", users::timesOn),
    byte("pageLength", users::pageLength),
    signedWord("uploads", users::uploads),
    signedWord("downloads", users::downloads),
    text("comment1", users::comment1),
    text("comment2", users::comment2),
    signedWord("minutesToday", users::minutesToday),
    text("expirationDate", users::expirationDate),
    FieldSpec{"conferenceFlags", FieldKind::FLAGS40, users::conferenceFlags.offset, users::conferenceFlags.width},
    FieldSpec{"downloadBytes", FieldKind::MBF, users::downloadBytes.offset, users::downloadBytes.width},
    FieldSpec{"uploadBytes", FieldKind::MBF, users::uploadBytes.offset, users::uploadBytes.width},
    character("lineEndPadding", users::lineEndPadding),
    byte("scratchNumber", users::scratchNumber),
};

constexpr std::size_t MBF_SIZE = 8;
constexpr int MBF_EXPONENT_BIAS = 128;  // against frexp's fraction in [0.5, 1)
constexpr int MBF_MAX_EXPONENT = 255;
constexpr int MBF_FRACTION_BITS = 55;
constexpr std::size_t MBF_SIGN_BYTE = 6;
constexpr std::uint8_t MBF_SIGN_BIT = 0x80;
constexpr std::size_t MBF_EXPONENT_BYTE = 7;
constexpr int FLAG_COUNT = 40;
constexpr std::size_t RAW_BYTES_PER_LINE = 32;
constexpr char QUOTE = '"';
constexpr char ESCAPE = '\\';
constexpr char NO_CALLER_SPACES[] = "  ";
constexpr char NO_CALLER_MINUS_ONE[] = "-1";
constexpr std::string_view RAW_PREFIX = "raw@";
constexpr std::string_view HEX_PREFIX = "hex:";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

std::span<const FieldSpec> fieldsOf(RecordKind kind) {
    if (kind == RecordKind::PCBOARD_SYS) return PCBSYS_FIELDS;
    return USERS_FIELDS;
}

const char* kindName(RecordKind kind) { return kind == RecordKind::PCBOARD_SYS ? "PCBOARD.SYS" : "USERS record"; }

// ---- writing values ----

void appendDecimal(std::string& out, long long value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendHexByte(std::string& out, std::uint8_t b) {
    out.push_back(HEX_DIGITS[b >> 4]);
    out.push_back(HEX_DIGITS[b & 0x0F]);
}

void appendQuoted(std::string& out, std::span<const std::uint8_t> bytes) {
    out.push_back(QUOTE);
    for (std::uint8_t b : bytes) {
        if (b == QUOTE || b == ESCAPE) {
            out.push_back(ESCAPE);
            out.push_back(static_cast<char>(b));
        } else if (b >= 0x20 && b < 0x7F) {
            out.push_back(static_cast<char>(b));
        } else {
            out += "\\x";
            appendHexByte(out, b);
        }
    }
    out.push_back(QUOTE);
}

bool isNoCallerText(std::span<const std::uint8_t> b) {
    std::string_view t(reinterpret_cast<const char*>(b.data()), 2);
    return t == NO_CALLER_SPACES || t == NO_CALLER_MINUS_ONE;
}

bool parseMbfValue(std::string_view value, std::uint8_t out[MBF_SIZE]);

void appendMbf(std::string& out, std::span<const std::uint8_t> bytes) {
    // A decimal only when it writes back exactly these bytes; mbfToReal drops the two
    // lowest bytes, and odd images (a zero exponent with a fraction) exist.
    std::uint8_t raw[MBF_SIZE];
    std::copy(bytes.begin(), bytes.end(), raw);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, mbfToReal(raw));
    std::uint8_t back[MBF_SIZE];
    if (r.ec == std::errc() && parseMbfValue(std::string_view(buf, r.ptr), back) &&
        std::equal(back, back + MBF_SIZE, raw)) {
        out.append(buf, r.ptr);
        return;
    }
    out += HEX_PREFIX;
    for (std::uint8_t b : bytes) appendHexByte(out, b);
}

void appendValue(std::string& out, const FieldSpec& f, std::span<const std::uint8_t> image) {
    auto bytes = image.subspan(f.offset, f.width);
    switch (f.kind) {
    case FieldKind::TEXT:
    case FieldKind::CHARACTER:
        appendQuoted(out, bytes);
        break;
    case FieldKind::BYTE:
        appendDecimal(out, bytes[0]);
        break;
    case FieldKind::WORD:
        appendDecimal(out, getWord(image, WordField{f.offset}));
        break;
    case FieldKind::SIGNED_WORD:
        appendDecimal(out, getSignedWord(image, WordField{f.offset}));
        break;
    case FieldKind::RECORD_NUMBER:
        if (isNoCallerText(bytes)) appendQuoted(out, bytes);
        else appendDecimal(out, getWord(image, WordField{f.offset}));
        break;
    case FieldKind::FLAGS40: {
        bool first = true;
        for (int n = 0; n < FLAG_COUNT; ++n) {
            if (!(bytes[n / 8] & (1u << (n % 8)))) continue;
            if (!first) out.push_back(' ');
            appendDecimal(out, n);
            first = false;
        }
        break;
    }
    case FieldKind::MBF:
        appendMbf(out, bytes);
        break;
    }
}

void appendRaw(std::string& out, std::span<const std::uint8_t> image, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += RAW_BYTES_PER_LINE) {
        std::size_t end = std::min(to, at + RAW_BYTES_PER_LINE);
        out += RAW_PREFIX;
        appendDecimal(out, static_cast<long long>(at));
        out += " = ";
        for (std::size_t i = at; i < end; ++i) appendHexByte(out, image[i]);
        out.push_back('\n');
    }
}

// ---- reading values ----

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class QuoteState { TEXT, ESCAPED, HEX_HIGH, HEX_LOW, CLOSED };

// A double-quoted text with \" \\ \xNN escapes; only blanks may follow the closing
// quote. The opening quote is the first character of s.
std::optional<std::string> parseQuoted(std::string_view s, std::string& why) {
    std::string out;
    QuoteState state = QuoteState::TEXT;
    int high = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        switch (state) {
        case QuoteState::TEXT:
            if (c == QUOTE) state = QuoteState::CLOSED;
            else if (c == ESCAPE) state = QuoteState::ESCAPED;
            else out.push_back(c);
            break;
        case QuoteState::ESCAPED:
            if (c == QUOTE || c == ESCAPE) {
                out.push_back(c);
                state = QuoteState::TEXT;
            } else if (c == 'x') {
                state = QuoteState::HEX_HIGH;
            } else {
                why = std::string("unknown escape \\") + c;
                return std::nullopt;
            }
            break;
        case QuoteState::HEX_HIGH:
            high = hexValue(c);
            if (high < 0) {
                why = "\\x needs two hex digits";
                return std::nullopt;
            }
            state = QuoteState::HEX_LOW;
            break;
        case QuoteState::HEX_LOW: {
            int low = hexValue(c);
            if (low < 0) {
                why = "\\x needs two hex digits";
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            state = QuoteState::TEXT;
            break;
        }
        case QuoteState::CLOSED:
            if (!isBlank(c)) {
                why = "text after the closing quote";
                return std::nullopt;
            }
            break;
        }
    }
    if (state != QuoteState::CLOSED) {
        why = "missing closing quote";
        return std::nullopt;
    }
    return out;
}

// value is what follows "=": quoted, or else the rest of the line after one blank.
std::optional<std::string> parseTextValue(std::string_view value, std::string& why) {
    std::string_view lead = value;
    while (!lead.empty() && isBlank(lead.front())) lead.remove_prefix(1);
    if (!lead.empty() && lead.front() == QUOTE) return parseQuoted(lead, why);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
}

bool parseInteger(std::string_view s, long long min, long long max, long long& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= min && out <= max;
}

bool parseHexBytes(std::string_view s, std::vector<std::uint8_t>& out) {
    out.clear();
    int high = -1;
    for (char c : s) {
        if (isBlank(c)) {
            if (high >= 0) return false;  // digits come in pairs
            continue;
        }
        int v = hexValue(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0 && !out.empty();
}

bool parseMbfValue(std::string_view value, std::uint8_t out[MBF_SIZE]) {
    value = trim(value);
    if (value.substr(0, HEX_PREFIX.size()) == HEX_PREFIX) {
        std::vector<std::uint8_t> bytes;
        if (!parseHexBytes(value.substr(HEX_PREFIX.size()), bytes) || bytes.size() != MBF_SIZE) return false;
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    }
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return false;
    double d = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), d);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
    return realToMbf(d, out);
}

bool parseFlags(std::string_view value, std::uint8_t out[5]) {
    std::fill(out, out + 5, 0);
    std::size_t i = 0;
    while (i < value.size()) {
        if (isBlank(value[i]) || value[i] == ',') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < value.size() && !isBlank(value[end]) && value[end] != ',') ++end;
        long long n = 0;
        if (!parseInteger(value.substr(i, end - i), 0, FLAG_COUNT - 1, n)) return false;
        out[n / 8] = static_cast<std::uint8_t>(out[n / 8] | (1u << (n % 8)));
        i = end;
    }
    return true;
}

std::string quoteForMessage(std::string_view s) { return "\"" + std::string(trim(s)) + "\""; }

// A number within [min, max]; otherwise `why` names the value and the range.
bool parseNumber(std::string_view value, long long min, long long max, long long& out, std::string& why,
                 std::string_view rangeNote = "") {
    if (parseInteger(value, min, max, out)) return true;
    why = "bad number " + quoteForMessage(value) + " (" + std::to_string(min) + " to " + std::to_string(max) +
          std::string(rangeNote) + ")";
    return false;
}

bool applyField(const FieldSpec& f, std::string_view value, std::span<std::uint8_t> image, std::string& why) {
    auto bytes = image.subspan(f.offset, f.width);
    long long n = 0;
    switch (f.kind) {
    case FieldKind::TEXT: {
        auto t = parseTextValue(value, why);
        if (!t) return false;
        setText(image, TextField{f.offset, f.width}, *t);
        return true;
    }
    case FieldKind::CHARACTER: {
        std::string_view v = trim(value);
        std::optional<std::string> t;
        if (!v.empty() && v.front() == QUOTE) t = parseQuoted(v, why);
        else t = std::string(v);
        if (!t) return false;
        if (t->size() != 1) {
            why = "needs exactly one character (quote a blank: \" \")";
            return false;
        }
        bytes[0] = static_cast<std::uint8_t>((*t)[0]);
        return true;
    }
    case FieldKind::BYTE:
        if (!parseNumber(value, 0, 255, n, why)) return false;
        bytes[0] = static_cast<std::uint8_t>(n);
        return true;
    case FieldKind::WORD:
        if (!parseNumber(value, 0, 65535, n, why)) return false;
        setWord(image, WordField{f.offset}, static_cast<std::uint16_t>(n));
        return true;
    case FieldKind::SIGNED_WORD:
        if (!parseNumber(value, -32768, 32767, n, why)) return false;
        setWord(image, WordField{f.offset}, static_cast<std::uint16_t>(n));
        return true;
    case FieldKind::RECORD_NUMBER: {
        std::string_view v = trim(value);
        if (v == NO_CALLER_MINUS_ONE || (!v.empty() && v.front() == QUOTE)) {
            auto t = v.front() == QUOTE ? parseQuoted(v, why) : std::optional<std::string>(std::string(v));
            if (!t) return false;
            setText(image, TextField{f.offset, f.width}, *t);
            return true;
        }
        if (!parseNumber(v, 0, 65535, n, why, ", or \"  \" / -1 for no caller")) return false;
        setWord(image, WordField{f.offset}, static_cast<std::uint16_t>(n));
        return true;
    }
    case FieldKind::FLAGS40:
        if (!parseFlags(value, bytes.data())) {
            why = "bad conference list " + quoteForMessage(value) + " (numbers 0 to 39)";
            return false;
        }
        return true;
    case FieldKind::MBF:
        if (!parseMbfValue(value, bytes.data())) {
            why = "bad number " + quoteForMessage(value) + " (a decimal number, or hex: and 8 bytes)";
            return false;
        }
        return true;
    }
    return false;
}

bool applyRaw(std::string_view offsetText, std::string_view value, std::span<std::uint8_t> image, std::string& why) {
    long long offset = 0;
    if (!parseInteger(offsetText, 0, static_cast<long long>(image.size()) - 1, offset)) {
        why = "bad raw offset " + quoteForMessage(offsetText) + " (0 to " + std::to_string(image.size() - 1) + ")";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::string_view lead = trim(value);
    if (!lead.empty() && lead.front() == QUOTE) {
        auto t = parseQuoted(lead, why);
        if (!t) return false;
        bytes.assign(t->begin(), t->end());
    } else if (!parseHexBytes(lead, bytes)) {
        why = "bad hex bytes " + quoteForMessage(value);
        return false;
    }
    if (bytes.size() > image.size() - static_cast<std::size_t>(offset)) {
        why = "raw bytes run past the end of the record";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
    return true;
}

}  // namespace

std::size_t recordSize(RecordKind kind) {
    return kind == RecordKind::PCBOARD_SYS ? PCBSYS_SIZE : USERS_RECORD_SIZE;
}

void blankRecord(RecordKind kind, std::span<std::uint8_t> image) {
    if (kind == RecordKind::PCBOARD_SYS) {
        std::fill(image.begin(), image.end(), ' ');
        return;
    }
    std::fill(image.begin(), image.end(), 0);
    for (const FieldSpec& f : USERS_FIELDS)
        if (f.kind == FieldKind::TEXT || f.kind == FieldKind::CHARACTER)
            std::fill_n(image.begin() + f.offset, f.width, ' ');
}

std::string recordToText(RecordKind kind, std::span<const std::uint8_t> image) {
    std::string out = "# ";
    out += kindName(kind);
    out += ", ";
    appendDecimal(out, static_cast<long long>(recordSize(kind)));
    out += " bytes\n";
    std::size_t at = 0;
    for (const FieldSpec& f : fieldsOf(kind)) {
        if (f.offset > at) appendRaw(out, image, at, f.offset);
        out += f.name;
        out += " = ";
        appendValue(out, f, image);
        out.push_back('\n');
        at = f.offset + f.width;
    }
    if (at < image.size()) appendRaw(out, image, at, image.size());
    return out;
}

bool applyRecordText(RecordKind kind, std::string_view text, std::span<std::uint8_t> image,
                     RecordTextError& error) {
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string_view lead = trim(line);
        if (lead.empty() || lead.front() == '#') continue;

        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = {lineNumber, "expected name = value"};
            return false;
        }
        std::string_view name = trim(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        std::string why;
        bool ok;
        if (name.substr(0, RAW_PREFIX.size()) == RAW_PREFIX) {
            ok = applyRaw(name.substr(RAW_PREFIX.size()), value, image, why);
        } else {
            auto fields = fieldsOf(kind);
            auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldSpec& f) { return f.name == name; });
            if (it == fields.end()) {
                error = {lineNumber, "unknown field \"" + std::string(name) + "\" in a " + kindName(kind)};
                return false;
            }
            ok = applyField(*it, value, image, why);
            if (!ok) why = std::string(name) + ": " + why;
        }
        if (!ok) {
            error = {lineNumber, why};
            return false;
        }
    }
    return true;
}

bool realToMbf(double value, std::uint8_t bytes[8]) {
    std::fill(bytes, bytes + MBF_SIZE, 0);
    if (!std::isfinite(value)) return false;
    if (value == 0) return true;
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    int biased = exponent + MBF_EXPONENT_BIAS;
    if (biased > MBF_MAX_EXPONENT) return false;
    if (biased < 1) return true;  // below the smallest MBF value
    // fraction * 2^56 is exact: a double holds fewer bits than the MBF fraction.
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, MBF_FRACTION_BITS + 1));
    mantissa &= (std::uint64_t{1} << MBF_FRACTION_BITS) - 1;  // the leading 1 is implied
    for (std::size_t i = 0; i <= MBF_SIGN_BYTE; ++i) bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    if (value < 0) bytes[MBF_SIGN_BYTE] |= MBF_SIGN_BIT;
    bytes[MBF_EXPONENT_BYTE] = static_cast<std::uint8_t>(biased);
    return true;
}
