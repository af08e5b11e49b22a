// The inputs kept in fuzz/regressions/<target>/: every input that once made
// a fuzz target fail, named after what was wrong with it, and a few
// interesting ones from the grown corpora. The ordinary test suite runs them
// all (tests/summary and tests/plugin).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace FuzzChecks {

struct TRegressionFile {
    std::string Name;  // "<target>/<file>"
    std::vector<uint8_t> Bytes;
};

inline std::filesystem::path RegressionFolder()
{
    return std::filesystem::path(__FILE__).parent_path() / "regressions";
}

inline std::vector<TRegressionFile> RegressionFiles()
{
    namespace fs = std::filesystem;
    std::vector<TRegressionFile> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(RegressionFolder(), ec)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        TRegressionFile file;
        file.Name = entry.path().parent_path().filename().string() + "/" + entry.path().filename().string();
        file.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return files;
}

// A test name made of the file's name: letters and digits, the rest "_".
inline std::string TestNameOf(const std::string& name)
{
    std::string out;
    for (const char c : name)
        out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return out;
}

}  // namespace FuzzChecks
