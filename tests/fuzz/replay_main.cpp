// A fuzz target as a test, without libFuzzer: every file of the folders named on the
// command line goes through LLVMFuzzerTestOneInput once. A crash or a sanitizer
// report ends the process, and so fails the test. The first folder is the seed
// corpus and must hold inputs, so a corpus that went astray is noticed; the others
// (the regression cases) may be missing while a target has none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int failures = 0;
    // Absolute, since a target may change the current directory.
    std::vector<fs::path> dirs;
    for (int a = 1; a < argc; ++a) dirs.push_back(fs::absolute(argv[a]));
    for (int a = 1; a < argc; ++a) {
        const fs::path& dir = dirs[static_cast<std::size_t>(a - 1)];
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        if (files.empty() && a == 1) {
            std::fprintf(stderr, "%s: no inputs\n", argv[a]);
            ++failures;
        }
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", file.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
        std::printf("%s: %zu inputs replayed\n", argv[a], files.size());
    }
    return failures == 0 ? 0 : 1;
}
