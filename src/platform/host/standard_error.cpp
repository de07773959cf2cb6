#include "platform/host/standard_error.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

bool covered = false;
std::string said;  // what standard error was told while covered

bool writeAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done > 0 || bytes.empty();
}

}  // namespace

bool writeStandardError(std::string_view bytes) {
    const bool written = writeAll(bytes);
    if (covered && written) said.append(bytes);
    return written;
}

void coverStandardError() {
    covered = true;
    said.clear();
}

void uncoverStandardError() {
    if (!covered) return;
    covered = false;
    const std::string again = std::move(said);
    said.clear();
    writeAll(again);
}

}  // namespace platform
