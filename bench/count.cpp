// picmeta_count: the host's two patterns over a folder of files, a given
// number of passes, and nothing else, so that valgrind's callgrind can count
// the instructions they take. picmeta_bench runs it twice per pattern (one
// pass and five) and reports the difference per extra file visit: loading,
// set-up and the folder's listing cancel out.
//
//   picmeta_count picmeta|floor PLUGIN FOLDER PASSES FIELDS
//
// picmeta: FIELDS ContentGetValueW calls per file (15: a column set, 1: a
// search). floor: the least system work for the same facts, plus FIELDS - 1
// further existence tests, as the requests' semantics ask.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/measuredplugin.h"
#include "bench/readers.h"
#include "plugin/contentplugin.h"

namespace {

bool ParseCount(const char* text, int& value)
{
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && value > 0;
}

// The folder's regular files in name order.
std::vector<std::string> FilesOf(const std::string& folder)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

int RunPicmeta(const std::string& pluginPath, const std::vector<std::string>& paths, int passes, int fields)
{
    std::string error;
    const auto plugin = Bench::LoadMeasuredPlugin(pluginPath, error);
    if (!plugin) {
        std::fprintf(stderr, "picmeta_count: %s\n", error.c_str());
        return 1;
    }
    TContentGetValueW* const getValueW = plugin->Exports().GetValueW;
    std::vector<std::u16string> names;
    for (const std::string& path : paths)
        names.emplace_back(path.begin(), path.end());  // the benchmark's folders have ASCII names
    int answered = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::u16string& name : names) {
            for (int32_t field = 0; field < fields; ++field) {
                alignas(8) char buffer[1024];
                answered += getValueW(reinterpret_cast<const TPluginWideChar*>(name.c_str()), field, 0, buffer,
                                      sizeof buffer, 0) != ContentPlugin::ft_fieldempty;
            }
        }
    }
    // Every field but the resolutions of files without one has a value.
    return answered > 0 ? 0 : 1;
}

int RunFloor(const std::vector<std::string>& paths, int passes, int fields)
{
    int found = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& path : paths) {
            Bench::TFacts facts;
            found += Bench::FloorHostFacts(path.c_str(), fields, facts);
        }
    }
    return found > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int passes = 0;
    int fields = 0;
    const bool picmeta = argc == 6 && std::strcmp(argv[1], "picmeta") == 0;
    const bool floor = argc == 6 && std::strcmp(argv[1], "floor") == 0;
    if ((!picmeta && !floor) || !ParseCount(argv[4], passes) || !ParseCount(argv[5], fields)) {
        std::fprintf(stderr, "usage: picmeta_count picmeta|floor PLUGIN FOLDER PASSES FIELDS\n");
        return 2;
    }
    const std::vector<std::string> paths = FilesOf(argv[3]);
    if (paths.empty()) {
        std::fprintf(stderr, "picmeta_count: no files in %s\n", argv[3]);
        return 1;
    }
    return picmeta ? RunPicmeta(argv[2], paths, passes, fields) : RunFloor(paths, passes, fields);
}
