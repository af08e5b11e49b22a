// picmeta: runs a content plugin over image files the way a file manager
// does and prints every field it reports, as a table, TSV or JSON.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "tools/picmeta/contenthost.h"
#include "tools/picmeta/report.h"

namespace fs = std::filesystem;

// The plugin's file name in this build (picmeta.wdx, picmeta.wdx64), given
// by the build.
#ifndef PICMETA_PLUGIN_FILE_NAME
#define PICMETA_PLUGIN_FILE_NAME "picmeta.wdx"
#endif

namespace {

constexpr const char* kUsage =
    "usage: picmeta [--tsv | --json] [--plugin PATH] [FILE | FOLDER]...\n"
    "Asks a content plugin (by default " PICMETA_PLUGIN_FILE_NAME " beside this program) for every field of\n"
    "every file and prints the answers: an aligned table, or with --tsv tab-separated values,\n"
    "or with --json a JSON document. Folders are walked; with no names, the bundled samples.\n";

enum class TFormat { Table, Tsv, Json };

struct TOptions {
    TFormat Format = TFormat::Table;
    std::string Plugin;
    std::vector<std::string> Names;
    bool Help = false;
};

bool ParseArguments(const std::vector<std::string>& arguments, TOptions& options, std::string& error)
{
    bool namesOnly = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (namesOnly || argument.empty() || argument[0] != '-' || argument == "-") {
            options.Names.push_back(argument);
        } else if (argument == "--") {
            namesOnly = true;
        } else if (argument == "--tsv") {
            options.Format = TFormat::Tsv;
        } else if (argument == "--json") {
            options.Format = TFormat::Json;
        } else if (argument == "--plugin") {
            if (i + 1 == arguments.size()) {
                error = "--plugin needs the path of a plugin";
                return false;
            }
            options.Plugin = arguments[++i];
        } else if (argument == "-h" || argument == "--help") {
            options.Help = true;
        } else {
            error = "unknown option " + argument;
            return false;
        }
    }
    return true;
}

// Names are UTF-8 throughout; std::filesystem takes and gives them so on
// every system (its plain strings are in the 8-bit code page on some).
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// A file to ask about: the name handed to the plugin and the name shown.
struct TTarget {
    std::string Path;
    std::string Shown;
};

// The regular files below a folder, at any depth, shown by their path
// relative to it and sorted by that.
bool WalkFolder(const fs::path& folder, std::vector<TTarget>& targets, std::string& error)
{
    std::vector<TTarget> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            found.push_back({Utf8Of(it->path().u8string()), Utf8Of(it->path().lexically_relative(folder).generic_u8string())});
    }
    if (ec) {
        error = "cannot read the folder " + Utf8Of(folder.u8string()) + ": " + ec.message();
        return false;
    }
    std::sort(found.begin(), found.end(), [](const TTarget& a, const TTarget& b) { return a.Shown < b.Shown; });
    targets.insert(targets.end(), found.begin(), found.end());
    return true;
}

// The samples in the source tree this program was built from, or else the
// samples folder beside the program.
std::string SamplesFolder()
{
#ifdef PICMETA_SAMPLES_DIR
    std::error_code ec;
    if (fs::is_directory(PICMETA_SAMPLES_DIR, ec))
        return PICMETA_SAMPLES_DIR;
#endif
    return Platform::ExecutableDirectory() + "/samples";
}

int Fail(const std::string& message, int status)
{
    std::cerr << "picmeta: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    TOptions options;
    std::string error;
    if (!ParseArguments(Platform::CommandLineArguments(argc, argv), options, error))
        return Fail(error + " (see picmeta --help)", 2);
    if (options.Help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.Plugin.empty())
        options.Plugin = Utf8Of((PathOf(Platform::ExecutableDirectory()) / PICMETA_PLUGIN_FILE_NAME).u8string());

    std::vector<std::string> names = options.Names;
    if (names.empty()) {
        const std::string samples = SamplesFolder();
        std::error_code ec;
        if (!fs::is_directory(PathOf(samples), ec))
            return Fail("no file names given and no samples folder at " + samples, 2);
        names.push_back(samples);
    }

    const auto host = PicmetaTool::TContentHost::Open(options.Plugin, error);
    if (!host)
        return Fail(error, 1);

    // A name that is not a folder is asked about as it stands, missing or not:
    // what the plugin says about it is the answer.
    int status = 0;
    std::vector<TTarget> targets;
    for (const std::string& name : names) {
        std::error_code ec;
        if (!fs::is_directory(PathOf(name), ec))
            targets.push_back({name, name});
        else if (!WalkFolder(PathOf(name), targets, error))
            status = Fail(error, 1);
    }

    PicmetaTool::TReport report{options.Plugin, host->DetectString(), host->Fields(), {}};
    for (const TTarget& target : targets)
        report.Rows.push_back({target.Shown, host->Ask(target.Path)});

    switch (options.Format) {
    case TFormat::Table: PicmetaTool::WriteTable(std::cout, report); break;
    case TFormat::Tsv: PicmetaTool::WriteTsv(std::cout, report); break;
    case TFormat::Json: PicmetaTool::WriteJson(std::cout, report); break;
    }
    std::cout.flush();
    return std::cout ? status : Fail("cannot write the output", 1);
}
