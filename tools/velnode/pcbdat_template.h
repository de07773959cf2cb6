// PCBOARD.DAT for a node that has none: the built-in template, filled in with the
// board, its sysop, the node's directory and the files velnode keeps there.
#pragma once

#include <string>

constexpr int PCBDAT_TEMPLATE_LINES = 120;  // the lines the door reads
constexpr const char* DEFAULT_BOARD_NAME = "Velnode BBS";
constexpr const char* DEFAULT_SYSOP_NAME = "Sysop";
constexpr const char* DEFAULT_NODE_ID = "1";

struct TemplateValues {
    std::string boardName;      // empty: DEFAULT_BOARD_NAME
    std::string sysopName;      // empty: DEFAULT_SYSOP_NAME
    std::string nodeDirectory;  // DOS name of the node's directory
    std::string usersFile;      // DOS name of the USERS file
    std::string callerLog;      // DOS name of the caller log
    std::string nodeId;         // empty: DEFAULT_NODE_ID
};

// The whole file, 120 lines, each ended with CR LF.
std::string pcbDatFromTemplate(const TemplateValues& values);
