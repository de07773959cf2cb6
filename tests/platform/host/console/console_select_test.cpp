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
    const char* device = "";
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
        {"a device beside a stdio wire", {"VELCONSOLE=/dev/pts/7"}, true, false, ConsoleKind::Device, "/dev/pts/7"},
        {"a device rather than the terminal", {"VELCONSOLE=/dev/tty3"}, false, true, ConsoleKind::Device, "/dev/tty3"},
        {"any absolute path is a device to try", {"VELCONSOLE=/"}, false, true, ConsoleKind::Device, "/"},
    };
    for (const ChoiceCase& c : cases) {
        const auto choice = platform::chooseConsole(c.environment, c.stdioWire, c.stdioTerminal);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.device, c.device) << c.what;
        EXPECT_EQ(choice.complaint, "") << c.what;
    }
}

TEST(ConsoleSelect, AnUnknownSettingIsASetUpMistakeThatNamesTheAcceptedForms) {
    for (const char* value : {"TTY", "curses", "tty ", "dev/pts/7", " /dev/pts/7", "NONE"}) {
        const auto choice = platform::chooseConsole({std::string("VELCONSOLE=") + value}, false, true);
        EXPECT_EQ(choice.kind, ConsoleKind::Headless) << value;
        EXPECT_EQ(choice.device, "") << value;
        EXPECT_EQ(choice.complaint, std::string("VELCONSOLE=") + value +
                                        " is not known (use tty, none or a terminal device such as /dev/pts/7).");
    }
}

struct InstallCase {
    const char* setting;
    const char* complaint;  // on stderr and kept for the session
};

// Never opens a terminal: the cases here all end headless, and each installation
// forgets the complaint of the one before.
TEST(ConsoleSelect, InstallingRunsHeadlessAndKeepsTheSetUpMistakeForTheSession) {
    const InstallCase cases[] = {
        {"VELCONSOLE=bogus", "VELCONSOLE=bogus is not known (use tty, none or a terminal device such as /dev/pts/7)."},
        {"VELCONSOLE=none", ""},
        {"VELCONSOLE=/nonexistent/pts/7", "VELCONSOLE=/nonexistent/pts/7 cannot be used (No such file or directory)."},
        {"VELCONSOLE=/dev/null", "VELCONSOLE=/dev/null cannot be used (not a terminal)."},
        {"VELCONSOLE=/", "VELCONSOLE=/ cannot be used (Is a directory)."},
    };
    for (const InstallCase& c : cases) {
        testing::internal::CaptureStderr();
        platform::installConsoleFromEnvironment({c.setting}, true);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(platform::consoleSetupComplaint(), c.complaint) << c.setting;
        // Kept, not said: the start-up says it once, as its fatal error.
        EXPECT_EQ(stderrText, "") << c.setting;
        EXPECT_NE(dynamic_cast<platform::HeadlessConsole*>(&platform::consoleBackend()), nullptr) << c.setting;
    }
}

}  // namespace
