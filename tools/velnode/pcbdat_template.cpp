#include "velnode/pcbdat_template.h"

#include <array>
#include <string_view>

namespace {

// PCBOARD.DAT for a node of another BBS, in the door's version 14.0 layout, from the
// sample node's file with its board, sysop and paths taken out. The lines a sysop
// may care about (the rest hold plausible values the door passes over):
//
//   line     value           meaning
//   1        header          "*** PCBoard Version 14.0 data file ***"
//   2        %SYSOP%         the sysop's name ($SYSOP$ in display files)
//   5        -1              a LOCAL session uses ANSI screens
//   14-46    %DIR%\...       PCBoard's own folders and lists, in the node directory
//   29       %USERS%         the USERS file velnode keeps the caller's record in
//   30       %CALLER%        the caller log (made when the door first writes to it)
//   47       %DIR%\GOODBYE   shown when the door logs a caller off, if it exists
//   52       COM1            the caller's port: the door's wire VELCOM1
//   61       " 0"            the modem is not taken off hook after a log-off
//   71       -1              8-bit input
//   89       3               keyboard timeout, minutes
//   90, 91   " 0", %NODE%    not a network node; the node number from the drop file
//   94       %BOARD%         the board's name
//   97-106   texts           the sysop's ten function-key macros
//   110,111  37, 0           default colour 0;37
//   112      " 0"            no scheduled event (113-116: its time and margin)
//   119      1               printer LPT1 (VELLPT1)
//
// %DIR%, %USERS% and %CALLER% are DOS names, as the door reads them.
constexpr std::array<std::string_view, PCBDAT_TEMPLATE_LINES> TEMPLATE{
    "*** PCBoard Version 14.0 data file ***",  // 1
    "%SYSOP%",  // 2
    "0",  // 3
    " 0",  // 4
    "-1",  // 5
    "-1",  // 6
    " 0",  // 7
    "-1",  // 8
    "5",  // 9
    "60",  // 10
    "30",  // 11
    " 0",  // 12
    "-1",  // 13
    "%DIR%\\HELP\\",  // 14
    "%DIR%\\GEN\\",  // 15
    "%DIR%\\MAIN\\",  // 16
    "%DIR%\\MAIN\\MSGS",  // 17
    "%DIR%\\GEN\\NEWS",  // 18
    "%DIR%\\GEN\\WELCOME",  // 19
    "%DIR%\\GEN\\NEWCALLR",  // 20
    "%DIR%\\GEN\\CLOSED",  // 21
    "%DIR%\\GEN\\WARNING",  // 22
    "%DIR%\\GEN\\EXPIRED",  // 23
    "%DIR%\\GEN\\BULLETIN",  // 24
    "%DIR%\\GEN\\BULLETIN.LST",  // 25
    "%DIR%\\GEN\\SCRIPT",  // 26
    "%DIR%\\GEN\\SCRIPT.LST",  // 27
    "%DIR%\\GEN\\AREAS.LST",  // 28
    "%USERS%",  // 29
    "%CALLER%",  // 30
    "%DIR%\\GEN\\CONFS",  // 31
    "%DIR%\\GEN\\LEVELS",  // 32
    "%DIR%\\GEN\\FILELVL",  // 33
    "%DIR%\\GEN\\UPLVL",  // 34
    "%DIR%\\GEN\\BADNAMES",  // 35
    "%DIR%\\GEN\\DOORS.LST",  // 36
    "%DIR%\\GEN\\FILEPATH.LST",  // 37
    "%DIR%\\MAIN\\UPLOAD\\",  // 38
    "%DIR%\\MAIN\\UPLOAD.LST",  // 39
    "%DIR%\\MAIN\\PRIVATE\\",  // 40
    "%DIR%\\MAIN\\PRIVATE.LST",  // 41
    "%DIR%\\GEN\\INTRO",  // 42
    "%DIR%\\GEN\\QUESTION",  // 43
    "%DIR%\\GEN\\ANSWERS",  // 44
    "%DIR%\\GEN\\PROTOCOL.LST",  // 45
    "%DIR%\\GEN\\LOGON",  // 46
    "%DIR%\\GOODBYE",  // 47
    "19200",  // 48
    "-1",  // 49
    " 0",  // 50
    "8",  // 51
    "COM1",  // 52
    "AT&F&C1&D2S0=0",  // 53
    "ATS0=1",  // 54
    "ATZ",  // 55
    "ATH1M0",  // 56
    " 0",  // 57
    "3",  // 58
    "-1",  // 59
    " 0",  // 60
    " 0",  // 61
    "-1",  // 62
    " 0",  // 63
    "10",  // 64
    "-1",  // 65
    " 0",  // 66
    "2",  // 67
    " 0",  // 68
    "-1",  // 69
    "15",  // 70
    "-1",  // 71
    " 0",  // 72
    "40",  // 73
    " 0",  // 74
    "-1",  // 75
    "0",  // 76
    " 0",  // 77
    " 0",  // 78
    "99",  // 79
    " 0",  // 80
    "110",  // 81
    " 0",  // 82
    " 0",  // 83
    "-1",  // 84
    " 0",  // 85
    "20",  // 86
    " 0",  // 87
    "1",  // 88
    "3",  // 89
    " 0",  // 90
    "%NODE%",  // 91
    "1",  // 92
    "-1",  // 93
    "%BOARD%",  // 94
    "0",  // 95
    " 0",  // 96
    "Hello, this is the sysop. I'll be with you in a moment.",  // 97
    "Please hold on, I am checking that for you.",  // 98
    "Thanks for calling %BOARD%!",  // 99
    "Let me know if anything looks wrong on your screen.",  // 100
    "Type H at any prompt for the list of keys.",  // 101
    "The board goes down for maintenance in a few minutes, sorry.",  // 102
    "Enjoy your stay!",  // 103
    "Back in a second.",  // 104
    "Bye for now, and call again soon!",  // 105
    "%SYSOP%, sysop",  // 106
    "-1",  // 107
    "9",  // 108
    "0",  // 109
    "37",  // 110
    "0",  // 111
    " 0",  // 112
    "03:30",  // 113
    "5",  // 114
    " 0",  // 115
    " 0",  // 116
    "60",  // 117
    " 0",  // 118
    "1",  // 119
    "0",  // 120
};

constexpr char MARK = '%';

struct Placeholder {
    std::string_view name;
    const std::string TemplateValues::*value;
};
constexpr Placeholder PLACEHOLDERS[] = {
    {"%BOARD%", &TemplateValues::boardName},     {"%SYSOP%", &TemplateValues::sysopName},
    {"%DIR%", &TemplateValues::nodeDirectory},   {"%USERS%", &TemplateValues::usersFile},
    {"%CALLER%", &TemplateValues::callerLog},    {"%NODE%", &TemplateValues::nodeId},
};

// One pass over the template's line: a value put in is never read again.
std::string filledIn(std::string_view line, const TemplateValues& values) {
    std::string out;
    while (!line.empty()) {
        const Placeholder* found = nullptr;
        if (line.front() == MARK)
            for (const Placeholder& p : PLACEHOLDERS)
                if (line.starts_with(p.name)) found = &p;
        if (found == nullptr) {
            out.push_back(line.front());
            line.remove_prefix(1);
            continue;
        }
        out += values.*(found->value);
        line.remove_prefix(found->name.size());
    }
    return out;
}

}  // namespace

std::string pcbDatFromTemplate(const TemplateValues& values) {
    TemplateValues v = values;
    if (v.boardName.empty()) v.boardName = DEFAULT_BOARD_NAME;
    if (v.sysopName.empty()) v.sysopName = DEFAULT_SYSOP_NAME;
    if (v.nodeId.empty()) v.nodeId = DEFAULT_NODE_ID;
    // A root ("C:\") joins its folders as "C:\GEN".
    if (!v.nodeDirectory.empty() && v.nodeDirectory.back() == '\\') v.nodeDirectory.pop_back();
    std::string text;
    for (std::string_view line : TEMPLATE) text += filledIn(line, v) + "\r\n";
    return text;
}
