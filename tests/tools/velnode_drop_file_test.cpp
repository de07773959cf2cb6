// The drop-file readers: real-looking files as today's BBS programs write them go
// in, the caller record comes out, every field of it stated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "node_fixture.h"
#include "state/pcbsys_fields.h"
#include "util/byte_fields.h"
#include "velnode/drop_file.h"

namespace {

// Every field of the record, one "name: value" line each, so a case states them all.
std::string describe(const DropFile& d) {
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("none"); };
    std::string line;
    switch (d.line) {
    case CallerLine::LOCAL: line = "local"; break;
    case CallerLine::HANDLE:
        line = "handle " + std::to_string(d.handle) + " (line " + std::to_string(d.handleLine) +
               (d.socketHandle ? ", a socket)" : ")");
        break;
    case CallerLine::STDIO: line = "stdio"; break;
    case CallerLine::AT_BOARD: line = "at the board"; break;
    }
    return "line: " + line + "\nspeed: " + d.connectSpeed + "\nbbs: " + d.bbsName + "\nsysop: " + d.sysopName +
           "\nuser: " + opt(d.userNumber) + "\nreal: " + d.realName + "\nalias: " + d.alias +
           "\nsecurity: " + opt(d.securityLevel) + "\nminutes: " + std::to_string(d.minutesLeft) +
           "\ngraphics: " + d.graphicsCode + "\npage: " + opt(d.pageLength) + "\ncity: " + d.city +
           "\nvoice: " + d.voicePhone + "\ndata: " + d.dataPhone + "\nnode: " + d.node + "\n";
}

std::string crlf(std::string lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A 52-line DOOR.SYS as a BBS writes it; the old form is its first 31 lines.
const std::string DOOR_SYS_52 =
    "COM1:\n38400\n8\n2\n115200\nY\nN\nY\nY\nPat Lindqvist\nNorth Harbor, ME\n555-0131\n555-0132\n"
    "\n"  // the password: BBSes on Linux leave it out
    "30\n118\n03-14-95\n5220\n87\nGR\n24\nY\n1,2,3\n1\n12-31-99\n42\nZ\n3\n9\n0\n999999\n"
    "04-01-70\n/bbs/data\n/bbs/msgs\nMorgan Vale\nNightOwl\n03:30\nY\nN\nY\n7\n0\n03-13-95\n21:04\n20:11\n"
    "32768\n0\n1024\n4096\nGreat board\n2\n17\n";

std::string firstLines(const std::string& text, int count) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

std::string replaceLine(const std::string& text, int line, const std::string& with) {
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start);
    return text.substr(0, start) + with + text.substr(end);
}

const std::string DOOR32_TELNET =
    "2\r\n7\r\n115200\r\nSkyline Relay BBS v1.12\r\n42\r\nPat Lindqvist\r\nNightOwl\r\n30\r\n87\r\n1\r\n3\r\n";

const std::string DORINFO_REMOTE = crlf(
    "SKYLINE RELAY BBS\nMORGAN\nVALE\nCOM1\n19200 BAUD,N,8,1\n 0\nPAT\nLINDQVIST\nNorth Harbor, ME\n1\n30\n60\n-1\n");

// A PCBOARD.SYS as PCBoard 14 writes it: JOHN CALLER, user 2, 60 minutes.
std::string bbsPcbSys(const std::string& speed = "2400 ") { return pcbSysBytes(2, 'Y', speed); }

std::span<std::uint8_t> image(std::string& bytes) {
    return {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()};
}

struct ReadCase {
    const char* file;  // its name as the BBS wrote it
    const char* what;
    std::string bytes;
    std::string fields;
};

TEST(DropFileReaders, RealLookingFilesGiveTheCaller) {
    const ReadCase cases[] = {
        {"door32.sys", "telnet, CRLF", DOOR32_TELNET,
         "line: handle 7 (line 2, a socket)\nspeed: 115K\nbbs: Skyline Relay BBS v1.12\nsysop: \nuser: 42\nreal: Pat Lindqvist\n"
         "alias: NightOwl\nsecurity: 30\nminutes: 87\ngraphics: Y\npage: none\ncity: \nvoice: \ndata: \nnode: 3\n"},
        {"DOOR32.SYS", "serial, LF, Avatar, values past the record's range",
         "1\n1\n2400\nSkyline\n65535\nPat Lindqvist\n\n300\n99999\n2\n1\n",
         "line: handle 1 (line 2)\nspeed: 2400\nbbs: Skyline\nsysop: \nuser: 65535\nreal: Pat Lindqvist\nalias: \n"
         "security: 255\nminutes: 32767\ngraphics: Y\npage: none\ncity: \nvoice: \ndata: \nnode: 1\n"},
        {"door32.sys", "local, LF",
         "0\n0\n0\nSkyline\n1\nMorgan Vale\nSysop\n255\n120\n0\n1\n",
         "line: local\nspeed: Local\nbbs: Skyline\nsysop: \nuser: 1\nreal: Morgan Vale\nalias: Sysop\nsecurity: 255\n"
         "minutes: 120\ngraphics: N\npage: none\ncity: \nvoice: \ndata: \nnode: 1\n"},
        {"door32.sys", "telnet with baud 0", "2\n4\n0\nSkyline\n9\nPat\nPat\n10\n-5\n1\n2\n",
         "line: handle 4 (line 2, a socket)\nspeed: TCP\nbbs: Skyline\nsysop: \nuser: 9\nreal: Pat\nalias: Pat\nsecurity: 10\n"
         "minutes: 0\ngraphics: Y\npage: none\ncity: \nvoice: \ndata: \nnode: 2\n"},
        {"door.sys", "52 lines, CRLF", crlf(DOOR_SYS_52),
         "line: stdio\nspeed: 38400\nbbs: \nsysop: Morgan Vale\nuser: 42\nreal: Pat Lindqvist\nalias: NightOwl\n"
         "security: 30\nminutes: 87\ngraphics: Y\npage: 24\ncity: North Harbor, ME\nvoice: 555-0131\n"
         "data: 555-0132\nnode: 2\n"},
        {"DOOR.SYS", "the old 31 lines, LF", firstLines(DOOR_SYS_52, 31),
         "line: stdio\nspeed: 38400\nbbs: \nsysop: \nuser: 42\nreal: Pat Lindqvist\nalias: \nsecurity: 30\n"
         "minutes: 87\ngraphics: Y\npage: 24\ncity: North Harbor, ME\nvoice: 555-0131\ndata: 555-0132\nnode: 2\n"},
        {"door.sys", "local on COM0:, a seven-bit caller",
         replaceLine(replaceLine(firstLines(DOOR_SYS_52, 31), 1, "COM0:"), 20, "7E"),
         "line: local\nspeed: Local\nbbs: \nsysop: \nuser: 42\nreal: Pat Lindqvist\nalias: \nsecurity: 30\n"
         "minutes: 87\ngraphics: 7\npage: 24\ncity: North Harbor, ME\nvoice: 555-0131\ndata: 555-0132\nnode: 2\n"},
        {"door.sys", "COM2 without a colon, no graphics, ended by Ctrl-Z",
         replaceLine(replaceLine(crlf(DOOR_SYS_52), 1, "com2"), 20, "NG\r") + "\x1a",
         "line: stdio\nspeed: 38400\nbbs: \nsysop: Morgan Vale\nuser: 42\nreal: Pat Lindqvist\nalias: NightOwl\n"
         "security: 30\nminutes: 87\ngraphics: N\npage: 24\ncity: North Harbor, ME\nvoice: 555-0131\n"
         "data: 555-0132\nnode: 2\n"},
        {"dorinfo3.def", "node 3, remote, CRLF", DORINFO_REMOTE,
         "line: stdio\nspeed: 19200\nbbs: SKYLINE RELAY BBS\nsysop: MORGAN VALE\nuser: none\nreal: PAT LINDQVIST\n"
         "alias: \nsecurity: 30\nminutes: 60\ngraphics: Y\npage: none\ncity: North Harbor, ME\nvoice: \ndata: \nnode: \n"},
        {"DORINFO1.DEF", "local, twelve lines, LF",
         "Skyline Relay BBS\nMorgan\nVale\nCOM0\n0 BAUD,N,8,1\n0\nMorgan\nVale\nNorth Harbor\n0\n255\n120\n",
         "line: local\nspeed: Local\nbbs: Skyline Relay BBS\nsysop: Morgan Vale\nuser: none\nreal: Morgan Vale\n"
         "alias: \nsecurity: 255\nminutes: 120\ngraphics: N\npage: none\ncity: North Harbor\nvoice: \ndata: \nnode: \n"},
        {"pcboard.sys", "128 bytes from a BBS", bbsPcbSys(),
         "line: stdio\nspeed: 2400\nbbs: \nsysop: \nuser: 2\nreal: JOHN CALLER\nalias: \nsecurity: none\n"
         "minutes: 60\ngraphics: Y\npage: none\ncity: \nvoice: \ndata: \nnode: \n"},
        {"PCBOARD.SYS", "144 bytes, a caller at the board", bbsPcbSys("Local") + std::string(16, 'x'),
         "line: at the board\nspeed: Local\nbbs: \nsysop: \nuser: 2\nreal: JOHN CALLER\nalias: \nsecurity: none\n"
         "minutes: 60\ngraphics: Y\npage: none\ncity: \nvoice: \ndata: \nnode: \n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        const auto format = dropFormatOf(c.file);
        ASSERT_TRUE(format);
        DropFile drop;
        std::string why;
        ASSERT_TRUE(readDropFile(*format, c.bytes, drop, why)) << why;
        EXPECT_EQ(describe(drop), c.fields);
    }
}

TEST(DropFileReaders, ABbsPcbSysIsKeptWhole) {
    const std::string rec = bbsPcbSys();
    DropFile drop;
    std::string why;
    ASSERT_TRUE(readDropFile(DropFormat::PCBOARD_SYS, rec + std::string(16, 'x'), drop, why)) << why;
    ASSERT_TRUE(drop.pcbSys);
    EXPECT_EQ(std::string(drop.pcbSys->begin(), drop.pcbSys->end()), rec);
}

// The longest line a drop file may have is read whole; one more character is refused.
TEST(DropFileReaders, ALineOfTheLongestLengthIsReadWhole) {
    struct Case {
        std::size_t length;
        bool read;
    };
    for (const Case c : {Case{254, true}, Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(std::to_string(c.length) + " characters");
        const std::string bbs(c.length, 'B');
        DropFile drop;
        std::string why;
        ASSERT_EQ(readDropFile(DropFormat::DOOR32_SYS, replaceLine(DOOR32_TELNET, 4, bbs + "\r"), drop, why), c.read)
            << why;
        if (c.read)
            EXPECT_EQ(drop.bbsName, bbs);
        else
            EXPECT_EQ(why, "line 4: longer than 255 characters");
    }
}

TEST(DropFileReaders, FormatsAreKnownByTheirNameInAnyCase) {
    struct Case {
        const char* path;
        std::optional<DropFormat> format;
    };
    const Case cases[] = {
        {"door32.sys", DropFormat::DOOR32_SYS},
        {"/bbs/node1/DOOR32.SYS", DropFormat::DOOR32_SYS},
        {"Door.Sys", DropFormat::DOOR_SYS},
        {"node/dorinfo1.def", DropFormat::DORINFO_DEF},
        {"DORINFO12.DEF", DropFormat::DORINFO_DEF},
        {"pcboard.sys", DropFormat::PCBOARD_SYS},
        {"dorinfo.def", std::nullopt},
        {"dorinfox.def", std::nullopt},
        {"door32.txt", std::nullopt},
        {"/bbs/door32.sys/chain.txt", std::nullopt},
        {"door32.sys.bak", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dropFormatOf(c.path), c.format) << c.path;
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(byte(gen));
    return out;
}

struct BadCase {
    DropFormat format;
    const char* what;
    std::string bytes;
    std::string reason;
};

TEST(DropFileReaders, BadFilesAreRefusedWithWhatIsWrong) {
    std::string noCaller = bbsPcbSys();
    setText(image(noCaller), pcbsys::userRecordText, "  ");
    std::string minusOne = bbsPcbSys();
    setText(image(minusOne), pcbsys::userRecordText, "-1");
    std::string userZero = bbsPcbSys();
    setWord(image(userZero), pcbsys::userRecordNumber, 0);
    std::string noName = bbsPcbSys();
    setText(image(noName), pcbsys::fullName, "");
    const BadCase cases[] = {
        {DropFormat::DOOR32_SYS, "empty", "", "is empty"},
        {DropFormat::DOOR32_SYS, "only an end-of-file mark", "\x1a", "is empty"},
        {DropFormat::DOOR32_SYS, "too few lines", "2\r\n7\r\n38400\r\nSkyline\r\n", "has 4 lines; a DOOR32.SYS has at least 11"},
        {DropFormat::DOOR32_SYS, "user number 0", replaceLine(DOOR32_TELNET, 5, "0\r"),
         "line 5: user number 0 is out of range (1 to 65535)"},
        {DropFormat::DOOR32_SYS, "user number not a number", replaceLine(DOOR32_TELNET, 5, "Pat\r"),
         "line 5: user number \"Pat\" is not a number"},
        {DropFormat::DOOR32_SYS, "user number too large", replaceLine(DOOR32_TELNET, 5, "65536\r"),
         "line 5: user number 65536 is out of range (1 to 65535)"},
        {DropFormat::DOOR32_SYS, "comm type 3", replaceLine(DOOR32_TELNET, 1, "3\r"),
         "line 1: comm type 3 is out of range (0 to 2)"},
        {DropFormat::DOOR32_SYS, "a handle that is no number", replaceLine(DOOR32_TELNET, 2, "fd7\r"),
         "line 2: comm handle \"fd7\" is not a number"},
        {DropFormat::DOOR32_SYS, "emulation 5", replaceLine(DOOR32_TELNET, 10, "5\r"),
         "line 10: emulation 5 is out of range (0 to 4)"},
        {DropFormat::DOOR32_SYS, "no name at all", replaceLine(replaceLine(DOOR32_TELNET, 6, "\r"), 7, "  \r"),
         "line 6: no caller name, nor a handle"},
        {DropFormat::DOOR32_SYS, "binary garbage", "2\r\n7\r\n" + randomBytes(200, 1), "line 3: binary byte 0x"},
        {DropFormat::DOOR32_SYS, "a NUL-filled file", std::string(64, '\0'), "line 1: binary byte 0x00, not a text drop file"},
        {DropFormat::DOOR32_SYS, "an endless line", std::string(300, '7') + "\n", "line 1: longer than 255 characters"},
        {DropFormat::DOOR32_SYS, "larger than any drop file", std::string(MAX_DROP_FILE_BYTES + 1, '\n'),
         "is larger than any drop file (16384 bytes)"},
        {DropFormat::DOOR_SYS, "30 lines", firstLines(DOOR_SYS_52, 30), "has 30 lines; a DOOR.SYS has at least 31"},
        {DropFormat::DOOR_SYS, "record number 0", replaceLine(DOOR_SYS_52, 26, "0"),
         "line 26: user record number 0 is out of range (1 to 65535)"},
        {DropFormat::DOOR_SYS, "a port that is no COM port", replaceLine(DOOR_SYS_52, 1, "LPT1:"),
         "line 1: \"LPT1:\" is not a COM port"},
        {DropFormat::DOOR_SYS, "an unknown graphics mode", replaceLine(DOOR_SYS_52, 20, "YES"),
         "line 20: graphics mode \"YES\" is not GR, NG, 7E or RIP"},
        {DropFormat::DOOR_SYS, "no caller name", replaceLine(DOOR_SYS_52, 10, ""), "line 10: no caller name"},
        {DropFormat::DOOR_SYS, "minutes that are no number", replaceLine(DOOR_SYS_52, 19, "lots"),
         "line 19: minutes left \"lots\" is not a number"},
        {DropFormat::DORINFO_DEF, "eleven lines", firstLines(DORINFO_REMOTE, 11), "has 11 lines; a DORINFOn.DEF has at least 12"},
        {DropFormat::DORINFO_DEF, "a baud line without a number", replaceLine(DORINFO_REMOTE, 5, "FAST,N,8,1\r"),
         "line 5: baud rate \"FAST,N,8,1\" does not begin with a number"},
        {DropFormat::DORINFO_DEF, "no caller name", replaceLine(replaceLine(DORINFO_REMOTE, 7, "\r"), 8, "\r"),
         "line 7: no caller name"},
        {DropFormat::PCBOARD_SYS, "empty", "", "is empty"},
        {DropFormat::PCBOARD_SYS, "100 bytes", bbsPcbSys().substr(0, 100), "is 100 bytes; a PCBOARD.SYS has 128 or 144"},
        {DropFormat::PCBOARD_SYS, "128 bytes of garbage", randomBytes(128, 2), "bytes 0-1 are not a switch"},
        {DropFormat::PCBOARD_SYS, "no caller logged in", noCaller, "no caller is logged in"},
        {DropFormat::PCBOARD_SYS, "record number -1", minusOne, "no caller is logged in"},
        {DropFormat::PCBOARD_SYS, "user record 0", userZero, "user record number 0 is out of range"},
        {DropFormat::PCBOARD_SYS, "no name", noName, "no caller name"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(formatName(c.format)) + ": " + c.what);
        DropFile drop;
        std::string why;
        EXPECT_FALSE(readDropFile(c.format, c.bytes, drop, why));
        EXPECT_EQ(why.substr(0, c.reason.size()), c.reason) << why;
    }
}

}  // namespace
