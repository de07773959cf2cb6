// A VELCOMn value as the sysop writes it, read only: nothing is opened. A value
// the reader refuses says why; one it takes holds together (a descriptor number,
// a port in range, a connect host, a device path), and written out again in the
// plain spelling it reads as the same wire.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/wire/open_wire.h"

namespace {

using platform::WireForm;
using platform::WireKind;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "wire value: %s\n", what);
    std::abort();
}

// The value in the one spelling of each part: layers in a fixed order, lower case,
// no leading zeros, brackets around a host with a colon in it.
std::string spelled(const WireForm& f) {
    std::string v;
    if (f.telnet) v += platform::WIRE_TELNET_PREFIX;
    if (f.utf8) v += platform::WIRE_UTF8_PREFIX;
    const auto hostPort = [&f] {
        const bool brackets = f.host.find(':') != std::string::npos || f.host.starts_with('[');
        return (brackets ? "[" + f.host + "]" : f.host) + ":" + std::to_string(f.port);
    };
    switch (f.kind) {
    case WireKind::Stdio: v += platform::WIRE_STDIO; break;
    case WireKind::Fd: v += std::string(platform::WIRE_FD_PREFIX) + std::to_string(f.fd); break;
    case WireKind::Listen: v += std::string(platform::WIRE_LISTEN_PREFIX) + hostPort(); break;
    case WireKind::Connect: v += std::string(platform::WIRE_CONNECT_PREFIX) + hostPort(); break;
    case WireKind::Device:
        v += f.path;
        if (f.ignoreCarrier) v += std::string(1, platform::WIRE_OPTION_SEPARATOR) + std::string(platform::WIRE_NO_CARRIER);
        break;
    }
    return v;
}

bool sameForm(const WireForm& a, const WireForm& b) {
    return a.kind == b.kind && a.telnet == b.telnet && a.utf8 == b.utf8 && a.fd == b.fd && a.host == b.host &&
           a.port == b.port && a.path == b.path && a.ignoreCarrier == b.ignoreCarrier;
}

void requireWhole(const WireForm& f) {
    switch (f.kind) {
    case WireKind::Fd: require(f.fd >= 0, "a negative descriptor"); break;
    case WireKind::Connect: require(!f.host.empty() && f.port != 0, "a connect wire without a host or port"); break;
    case WireKind::Device:
        require(f.path.starts_with('/') && f.path.find(platform::WIRE_OPTION_SEPARATOR) == std::string::npos,
                "a device path that is not one");
        break;
    default: break;
    }
    if (f.kind != WireKind::Device) require(f.path.empty() && !f.ignoreCarrier, "a device's parts on another wire");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto form = platform::parseWireForm(value, error);
    if (!form) {
        require(!error.empty(), "a value refused without a reason");
        return 0;
    }
    requireWhole(*form);
    const std::string again = spelled(*form);
    std::string againError;
    const auto reread = platform::parseWireForm(again, againError);
    require(reread.has_value(), "the plain spelling of a wire taken is refused");
    require(sameForm(*form, *reread), "the plain spelling of a wire reads as another wire");
    return 0;
}
