#include "screen_helpers.h"

#include "platform/dos/ansi_driver.h"
#include "platform/host/console/console_backend.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "state/session_state.h"

std::string row(int n) { return platform::screen().rowText(n); }

std::string rowTrimmed(int n) {
    std::string text = row(n);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::uint8_t attrAt(int row, int col) { return platform::screen().at(row, col).attr; }

void markRows() {
    auto& s = platform::screen();
    for (int r = 0; r < platform::SCREEN_ROWS; ++r)
        for (int c = 0; c < platform::SCREEN_COLUMNS; ++c) s.at(r, c).ch = static_cast<std::uint8_t>('A' + r);
    s.touch();
}

std::string markedRow(int n) { return std::string(platform::SCREEN_COLUMNS, static_cast<char>('A' + n)); }

void resetConsoleMachine() {
    platform::screen().reset();
    platform::keyboard().clear();
    platform::standardOutputDriver().reset();
    platform::setConsoleBackend(nullptr);
    resetSessionState();
}
