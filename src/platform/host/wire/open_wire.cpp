// Reading a VELCOMn value and opening the wire it names.
#include <cctype>
#include <charconv>
#include <climits>

#include "platform/host/wire/descriptor_wire.h"
#include "platform/host/wire/open_wire.h"
#include "platform/host/wire/wires.h"

namespace platform {

namespace {

std::string notAWire() {
    return "not a wire; use " + std::string(WIRE_FORMS) +
           " such as /dev/ttyS0 (,nocarrier for a line without DCD), each optionally after telnet+ and utf8+";
}
constexpr std::uint16_t MAX_PORT = 65535;

// The layers a value may put before its wire, in either order.
struct LayerWord {
    std::string_view prefix;
    bool WireForm::*layer;
};
constexpr LayerWord LAYER_WORDS[] = {
    {WIRE_TELNET_PREFIX, &WireForm::telnet},
    {WIRE_UTF8_PREFIX, &WireForm::utf8},
};

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes the keyword off the front of `text` when it is there, in any case.
bool takePrefix(std::string_view& text, std::string_view keyword) {
    if (text.size() < keyword.size() || !sameLetters(text.substr(0, keyword.size()), keyword)) return false;
    text.remove_prefix(keyword.size());
    return true;
}

// Only plain decimal digits, within range.
template <typename Number>
bool decimal(std::string_view text, Number max, Number& value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    long long n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    if (n > static_cast<long long>(max)) return false;
    value = static_cast<Number>(n);
    return true;
}

// HOST:PORT, or [IPV6]:PORT; the host may be empty for every local address.
bool hostAndPort(std::string_view text, WireForm& form) {
    std::string_view host, port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return false;  // IPv6 needs brackets
    }
    form.host = std::string(host);
    return decimal(port, MAX_PORT, form.port);
}

// Takes the layer words off the front of `rest`, each at most once.
bool takeLayers(std::string_view& rest, WireForm& form, std::string& error) {
    for (;;) {
        const LayerWord* word = nullptr;
        for (const LayerWord& w : LAYER_WORDS) {
            if (takePrefix(rest, w.prefix)) {
                word = &w;
                break;
            }
        }
        if (!word) return true;
        if (form.*word->layer) {
            error = std::string(word->prefix) + " stands twice; telnet+ and utf8+ each stand at most once";
            return false;
        }
        form.*word->layer = true;
    }
}

}  // namespace

std::optional<WireForm> parseWireForm(std::string_view value, std::string& error) {
    WireForm form;
    std::string_view rest = value;
    if (!takeLayers(rest, form, error)) return std::nullopt;
    if (sameLetters(rest, WIRE_STDIO)) {
        form.kind = WireKind::Stdio;
    } else if (takePrefix(rest, WIRE_FD_PREFIX)) {
        form.kind = WireKind::Fd;
        if (!decimal(rest, INT_MAX, form.fd)) {
            error = "fd: needs a descriptor number, as in fd:3";
            return std::nullopt;
        }
    } else if (takePrefix(rest, WIRE_LISTEN_PREFIX)) {
        form.kind = WireKind::Listen;
        if (!hostAndPort(rest, form)) {
            error = "listen: needs HOST:PORT with a port from 0 to 65535, as in listen:127.0.0.1:2323";
            return std::nullopt;
        }
    } else if (takePrefix(rest, WIRE_CONNECT_PREFIX)) {
        form.kind = WireKind::Connect;
        if (!hostAndPort(rest, form) || form.host.empty() || form.port == 0) {
            error = "connect: needs HOST:PORT with a port from 1 to 65535, as in connect:127.0.0.1:5000";
            return std::nullopt;
        }
    } else if (rest.starts_with('/')) {
        form.kind = WireKind::Device;
        const auto comma = rest.find(WIRE_OPTION_SEPARATOR);
        form.path = std::string(rest.substr(0, comma));
        if (comma != std::string_view::npos) {
            if (!sameLetters(rest.substr(comma + 1), WIRE_NO_CARRIER)) {
                error = "unknown device option \"" + std::string(rest.substr(comma + 1)) +
                        "\"; the one option is nocarrier, as in /dev/ttyS0,nocarrier";
                return std::nullopt;
            }
            form.ignoreCarrier = true;
        }
    } else {
        error = notAWire();
        return std::nullopt;
    }
    return form;
}

std::unique_ptr<HostWire> openWireForm(const WireForm& form, std::string& error,
                                   const ListeningNotice& notice) {
    std::unique_ptr<HostWire> wire;
    switch (form.kind) {
    case WireKind::Stdio:
        wire = openStdioWire(error);
        break;
    case WireKind::Fd:
        wire = openFdWire(form.fd, error);
        break;
    case WireKind::Listen:
        wire = acceptTcpCaller(form.host, form.port, error, notice);
        break;
    case WireKind::Connect:
        wire = connectToBbs(form.host, form.port, error);
        break;
    case WireKind::Device:
        wire = openDeviceWire(form.path, form.ignoreCarrier, error);
        break;
    }
    if (wire && form.telnet) {
        std::string place = wirePlace(*wire);
        wire = wrapInTelnet(std::move(wire), std::move(place));
    }
    // Above telnet: the protocol's own bytes are never converted.
    if (wire && form.utf8) wire = wrapInUtf8(std::move(wire));
    return wire;
}

std::unique_ptr<HostWire> openWire(std::string_view value, std::string& error, const ListeningNotice& notice) {
    std::string reason;
    auto form = parseWireForm(value, reason);
    std::unique_ptr<HostWire> wire = form ? openWireForm(*form, reason, notice) : nullptr;
    if (!wire) error = std::string(value) + ": " + reason;
    return wire;
}

std::string wirePlace(const HostWire& wire) {
    const auto* held = dynamic_cast<const DescriptorWire*>(&wire);
    return held ? held->place() : std::string();
}

}  // namespace platform
