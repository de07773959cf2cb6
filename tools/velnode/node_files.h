// The node on disk: where its PCBoard files are, under the names the door will
// open, and their writing. The caller's USERS record is read or made under a lock
// on the USERS file, so nodes that share one make their records one at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "velnode/drop_file.h"

// What went wrong and with what; shown as "velnode: SUBJECT: MESSAGE".
struct Failure {
    std::string subject;
    std::string message;
};

struct NodeOptions {
    std::string directory;  // empty: the drop file's folder
    std::string usersFile;  // empty: USERS in the node's directory
    std::string pcbDatFile;  // empty: the built-in template
};

// Host paths, each spelled as it exists (in any case) or as it will be made.
struct NodePaths {
    std::string directory;  // absolute
    std::string pcbSys;
    std::string pcbDat;
    std::string users;
    std::string callerLog;
    // As PCBOARD.DAT names them for the door.
    std::string directoryDos;
    std::string usersDos;
    std::string callerLogDos;
    bool dropFileIsPcbSys = false;  // the BBS's PCBOARD.SYS is the node's own
};

// The whole of a file of at most `limit` bytes (a longer one gives limit + 1).
bool readSmallFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& why);

// The node's files for a call described by the drop file at dropPath. The DOS names
// are checked only where the template needs them (no --pcbdat).
bool planNode(const std::string& dropPath, DropFormat format, const NodeOptions& options, NodePaths& out,
              Failure& failure);

// PCBOARD.DAT from --pcbdat, copied as it is, or the given text.
bool writePcbDat(const NodePaths& paths, const NodeOptions& options, const std::string& templateText,
                 Failure& failure);

// The caller's record in the USERS file at `path`: kept (and refreshed) when it is
// made, else made, with blank records before it up to the file's end. A drop file
// without a user number finds the record by the caller's name, or takes the first
// blank one, or the next after the last; never record 1, the sysop's (an empty file
// gets a blank one there). recordNumber: the record used. An append that fails is cut back to the old
// end; half a record that an interrupted one left there is cut off first, and
// `cutBack` (when given) then says so. No whole record is cut.
bool keepCallerRecord(const std::string& path, const DropFile& drop, const std::string& name,
                      std::uint16_t& recordNumber, Failure& failure, std::string* cutBack = nullptr);

// The node's PCBOARD.SYS. Written over the BBS's own when that is the drop file,
// keeping its bytes past 128, and no other spelling of the name is left beside it
// (the door would open that one); otherwise exactly the 128 bytes.
bool writeNodePcbSys(const NodePaths& paths, std::span<const std::uint8_t> image, Failure& failure);
