// What velnode hands the door on its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnode/launch.h"

namespace {

using Command = std::vector<std::string>;

// LOCAL goes last for a caller at the BBS's keyboard unless the sysop put it there;
// a door that is itself named LOCAL is the program, not the argument.
TEST(VelnodeLaunch, ALocalCallerGetsLocalAfterTheSysopsArguments) {
    struct Case {
        const char* what;
        Command sysop;
        CallerLine line;
        Command door;
    };
    const Case cases[] = {
        {"a local caller", {"quorla", "Q.CNF"}, CallerLine::LOCAL, {"quorla", "Q.CNF", "LOCAL"}},
        {"the door alone", {"quorla"}, CallerLine::LOCAL, {"quorla", "LOCAL"}},
        {"LOCAL given already", {"quorla", "Q.CNF", "LOCAL"}, CallerLine::LOCAL, {"quorla", "Q.CNF", "LOCAL"}},
        {"LOCAL given, not last", {"quorla", "LOCAL", "Q.CNF"}, CallerLine::LOCAL,
         {"quorla", "LOCAL", "Q.CNF", "LOCAL"}},
        {"a door named LOCAL", {"LOCAL"}, CallerLine::LOCAL, {"LOCAL", "LOCAL"}},
        {"a door named LOCAL, given LOCAL", {"LOCAL", "LOCAL"}, CallerLine::LOCAL, {"LOCAL", "LOCAL"}},
        {"a remote caller", {"quorla", "Q.CNF"}, CallerLine::STDIO, {"quorla", "Q.CNF"}},
        {"a door named LOCAL, remote caller", {"LOCAL"}, CallerLine::HANDLE, {"LOCAL"}},
        {"PCBoard's own local caller", {"quorla"}, CallerLine::AT_BOARD, {"quorla"}},
    };
    for (const Case& c : cases) EXPECT_EQ(doorCommand(c.sysop, c.line), c.door) << c.what;
}

}  // namespace
