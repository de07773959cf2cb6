#include "platform/host/console/console_select.h"

#include <gtest/gtest.h>

#include "platform/dos/process.h"
#include "platform/host/console/console.h"

namespace {

using platform::ConsoleKind;

struct ChoiceCase {
    const char* what;
    std::vector<std::string> environment;
    bool stdioWire;
    bool stdioTerminal;
    ConsoleKind kind;
};

TEST(ConsoleSelect, TheSettingOrTheTerminalDecides) {
    const ChoiceCase cases[] = {
        {"unset, on a terminal", {"PATH=/bin"}, false, true, ConsoleKind::Tty},
        {"unset, stdio is a pipe", {}, false, false, ConsoleKind::Headless},
        {"unset, the caller is on stdio", {}, true, true, ConsoleKind::Headless},
        {"empty counts as unset", {"VELCONSOLE="}, false, true, ConsoleKind::Tty},
        {"tty even off a terminal", {"VELCONSOLE=tty"}, false, false, ConsoleKind::Tty},
        {"tty beside a stdio wire", {"VELCONSOLE=tty"}, true, true, ConsoleKind::Tty},
        {"none on a terminal", {"VELCONSOLE=none"}, false, true, ConsoleKind::Headless},
        {"the first entry counts", {"VELCONSOLE=none", "VELCONSOLE=tty"}, false, true, ConsoleKind::Headless},
        {"a longer name is another variable", {"VELCONSOLEX=none"}, false, true, ConsoleKind::Tty},
    };
    for (const ChoiceCase& c : cases) {
        const auto choice = platform::chooseConsole(c.environment, c.stdioWire, c.stdioTerminal);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.complaint, "") << c.what;
    }
}

TEST(ConsoleSelect, AnUnknownSettingIsNamedAndRunsHeadless) {
    for (const char* value : {"TTY", "curses", "tty "}) {
        const auto choice = platform::chooseConsole({std::string("VELCONSOLE=") + value}, false, true);
        EXPECT_EQ(choice.kind, ConsoleKind::Headless) << value;
        EXPECT_EQ(choice.complaint, std::string("VELCONSOLE=") + value +
                                        " is not known (use tty or none); running without the sysop's screen.");
    }
}

// Never opens a terminal: the cases here all end headless.
TEST(ConsoleSelect, InstallingPutsTheHeadlessBackendInPlaceAndComplainsOnStderr) {
    testing::internal::CaptureStderr();
    platform::installConsoleFromEnvironment({"VELCONSOLE=bogus"}, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VELCONSOLE=bogus is not known (use tty or none); running without the sysop's screen.\n");
    EXPECT_NE(dynamic_cast<platform::HeadlessConsole*>(&platform::consoleBackend()), nullptr);

    testing::internal::CaptureStderr();
    platform::installConsoleFromEnvironment({"VELCONSOLE=none"}, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(dynamic_cast<platform::HeadlessConsole*>(&platform::consoleBackend()), nullptr);
}

}  // namespace
