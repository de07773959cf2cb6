/// @file velmar/files.h
/// Files by DOS name ("C:\\PCB\\ONELINER.TXT", or a name in the door's folder): each
/// drive letter maps to a host folder through VELDRIVE_C and the like. A read, a
/// write or an append that fails is said by name on the sysop's screen as a DOS
/// error line; a file that is not there is not (each function says what it does then).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmar {

/// Shows a text or ANSI screen file to the caller, paged with "More:" at his page
/// length; Ctrl-K stops it. For an ANSI caller a file whose name ends in "G" is
/// shown in place of the plain one when both are there. A file that is not there
/// shows nothing.
void displayFile(std::string_view name);

/// True when the file is there and can be opened for reading now.
bool canReadFile(std::string_view name);

/// A text file read line by line. Opening a file that is not there or cannot be
/// read ends the call on the fatal path (velmar/door.h), as a door's own files are
/// required: a run-time error with the DOS error code ("Runtime error: ERR=2" for
/// a missing file) goes to $door.err, and run() returns 99. Ask canReadFile() first
/// for one that may be missing.
class TextFile {
public:
    /// Opens `name` for reading.
    explicit TextFile(std::string_view name);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    /// True once every line has been read (a Ctrl-Z ends the file too).
    bool atEnd();
    /// The next line without its line end, at most `maximum` characters (1 to 255);
    /// the rest of a longer line is passed over. Empty past the end.
    std::string readLine(int maximum = 255);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

/// Appends `line` (at most 255 bytes of it) and CR LF to the file (made when it is
/// not there) as one write, under a lock on the file, so that doors on other nodes
/// appending at the same moment never lose or interleave a line. Waits up to 10
/// seconds for another node's lock. Returns false (with the DOS error line on the
/// sysop's screen, and nothing of the line in the file) when the file cannot be
/// written or stays locked.
bool appendLine(std::string_view name, std::string_view line);

}  // namespace velmar
