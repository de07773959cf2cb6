// A scratch directory for one test, removed with everything in it at the end,
// under the host's temporary directory (TMPDIR), however long its path.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "velXXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed in " + templ);
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The full name of a file in the directory.
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    void write(std::string_view name, std::string_view bytes) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string read(std::string_view name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

    // Directories nested `depth` deep, the n-th named by `width` repeats of its own
    // letter ('A', 'B', ...): their path from here, in DOS form, with backslashes.
    std::string makeDeepDirectory(int depth, std::size_t width) const {
        std::string dos;
        std::filesystem::path host(path_);
        for (int level = 0; level < depth; ++level) {
            const std::string name(width, static_cast<char>('A' + level));
            host /= name;
            dos += (level ? "\\" : "") + name;
        }
        std::filesystem::create_directories(host);
        return dos;
    }

private:
    std::string path_;
};

// A DOS path ("A\\B\\NAME") as the host spells it under a TempDir ("A/B/NAME").
inline std::string hostForm(std::string dosPath) {
    for (char& c : dosPath)
        if (c == '\\') c = '/';
    return dosPath;
}

// A TempDir that is the current directory for its lifetime; the previous current
// directory comes back before the scratch directory is removed.
class TempWorkDir : public TempDir {
public:
    TempWorkDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
    ~TempWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

private:
    std::filesystem::path previous_;
};
