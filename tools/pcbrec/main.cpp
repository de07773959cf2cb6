// pcbrec: dumps and writes PCBOARD.SYS and USERS records field by field, so a sysop
// can set up a node or a test caller with a text editor.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pcbrec/record_text.h"
#include "util/version.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FILE_ERROR = 1;
constexpr int EXIT_USAGE = 2;

constexpr char USAGE[] =
    "Usage: pcbrec dump-sys FILE\n"
    "       pcbrec write-sys FILE < fields.txt\n"
    "       pcbrec dump-user FILE RECNO\n"
    "       pcbrec write-user FILE RECNO < fields.txt\n"
    "       pcbrec --help | --version\n"
    "\n"
    "dump-sys and dump-user print a PCBOARD.SYS (128 bytes) or record RECNO (from 1)\n"
    "of a USERS file (400 bytes each) as \"name = value\" lines. write-sys and\n"
    "write-user read such lines and write the record: write-sys over the first 128\n"
    "bytes of FILE, write-user over record RECNO only, creating FILE or adding blank\n"
    "records up to RECNO when needed. Fields not given are blank (spaces; zero numbers\n"
    "in a USERS record). A dump written back gives the same bytes.\n"
    "\n"
    "Values:\n"
    "  texts        \"in quotes\", with \\\" \\\\ and \\xNN; without quotes, the rest of the\n"
    "               line after \"= \". Cut or padded with spaces to the field's width.\n"
    "  characters   one, quoted or not (a blank as \" \")\n"
    "  numbers      decimal; userRecordNumber also \"  \" or -1 (no caller logged in)\n"
    "  conferenceFlags   the numbers (0-39) of the conferences set, e.g. 0 1 5\n"
    "  uploadBytes, downloadBytes   a decimal number, or hex: and the 8 MBF bytes\n"
    "  raw@OFFSET   bytes the door does not interpret, as hex (or a quoted text)\n"
    "Blank lines and lines beginning with # are skipped.\n"
    "\n"
    "Exit codes: 0 done, 1 file error, 2 bad arguments or bad input.\n";

int usageError(std::string_view message) {
    std::cerr << "pcbrec: " << message << "\n" << "Try: pcbrec --help\n";
    return EXIT_USAGE;
}

int fileError(const std::string& path, std::string_view message) {
    std::cerr << "pcbrec: " << path << ": " << message << "\n";
    return EXIT_FILE_ERROR;
}

bool parseRecordNumber(std::string_view s, unsigned& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 1 && out <= 65535;
}

// The record from stdin over a blank image; false after reporting the bad line.
bool readFields(RecordKind kind, std::vector<std::uint8_t>& image) {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    image.assign(recordSize(kind), 0);
    blankRecord(kind, image);
    RecordTextError error;
    if (applyRecordText(kind, text, image, error)) return true;
    std::cerr << "pcbrec: <stdin>:" << error.line << ": " << error.message << "\n";
    return false;
}

std::uintmax_t fileSize(std::fstream& f) {
    f.seekg(0, std::ios::end);
    return static_cast<std::uintmax_t>(f.tellg());
}

int dumpRecord(RecordKind kind, const std::string& path, unsigned recordNumber) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fileError(path, "cannot open");
    std::size_t size = recordSize(kind);
    std::vector<std::uint8_t> image(size);
    in.seekg(static_cast<std::streamoff>(recordNumber - 1) * static_cast<std::streamoff>(size));
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) {
        if (kind == RecordKind::PCBOARD_SYS) return fileError(path, "shorter than 128 bytes");
        return fileError(path, "has no record " + std::to_string(recordNumber));
    }
    std::cout << recordToText(kind, image);
    return std::cout.flush() ? EXIT_OK : EXIT_FILE_ERROR;
}

int writeRecord(RecordKind kind, const std::string& path, unsigned recordNumber) {
    std::vector<std::uint8_t> image;
    if (!readFields(kind, image)) return EXIT_USAGE;

    // Opened for update so the other records (and bytes past 128) stay as they are;
    // only a file that does not exist is created, never one that merely failed to open.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (ec) return fileError(path, ec.message());
        std::ofstream create(path, std::ios::binary);
        if (!create) return fileError(path, "cannot create");
    }
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return fileError(path, "cannot open for writing");
    const std::size_t size = recordSize(kind);
    const std::uintmax_t start = static_cast<std::uintmax_t>(recordNumber - 1) * size;
    std::uintmax_t have = fileSize(f);
    if (have < start) {
        // Records in between are filled in blank, so every record of the file is whole.
        std::vector<std::uint8_t> blank(size);
        blankRecord(kind, blank);
        f.seekp(static_cast<std::streamoff>(have));
        for (std::uintmax_t at = have; at < start; ++at) f.put(static_cast<char>(blank[at % size]));
    }
    f.seekp(static_cast<std::streamoff>(start));
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
    f.close();
    if (f.fail()) return fileError(path, "write failed");
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << USAGE;
        return EXIT_OK;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "pcbrec " << RELEASE_VERSION << "\n";
        return EXIT_OK;
    }
    if (args.empty()) return usageError("no command given");

    std::string_view command = args[0];
    bool sys = command == "dump-sys" || command == "write-sys";
    bool user = command == "dump-user" || command == "write-user";
    if (!sys && !user) return usageError("unknown command \"" + std::string(command) + "\"");
    if (args.size() != (sys ? 2u : 3u))
        return usageError(std::string(command) + (sys ? " takes FILE" : " takes FILE RECNO"));

    std::string path(args[1]);
    unsigned recordNumber = 1;
    if (user && !parseRecordNumber(args[2], recordNumber))
        return usageError("bad record number \"" + std::string(args[2]) + "\" (1 to 65535)");

    RecordKind kind = sys ? RecordKind::PCBOARD_SYS : RecordKind::USERS;
    if (command.starts_with("dump")) return dumpRecord(kind, path, recordNumber);
    return writeRecord(kind, path, recordNumber);
}
