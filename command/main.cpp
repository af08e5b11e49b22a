// picmeta: runs a content plugin over image files the way a file manager
// does and prints the fields it reports, as a table, TSV or JSON.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "command/contenthost.h"
#include "command/doublecmd.h"
#include "command/options.h"
#include "command/report.h"

namespace fs = std::filesystem;

// Given by the build: the command's version and the plugin's file name in
// this build (picmeta.wdx, picmeta.wdx64).
#ifndef PICMETA_VERSION
#define PICMETA_VERSION "unknown"
#endif
#ifndef PICMETA_PLUGIN_FILE_NAME
#define PICMETA_PLUGIN_FILE_NAME "picmeta.wdx"
#endif

namespace {

// Where an installed command finds its plugin and samples, relative to its
// own folder: beside it (an unpacked archive, the build folder), or in the
// system's layout (/usr/bin/picmeta with Double Commander's plugin folder and
// /usr/share/picmeta).
constexpr const char* kPluginPlaces[] = {"", "../lib/doublecmd/plugins/wdx/picmeta"};
constexpr const char* kSamplePlaces[] = {"samples", "../share/picmeta/samples"};

constexpr const char* kUsage =
    "usage: picmeta [--tsv | --json] [--fields NAME,...] [--skip-empty]\n"
    "               [--plugin PATH] [FILE | FOLDER]...\n"
    "       picmeta --setup-doublecmd | --remove-doublecmd [--config-dir DIR]\n"
    "               [--plugin PATH]\n"
    "       picmeta --version | --help\n"
    "\n"
    "Loads a content plugin as a file manager does and prints the fields it reports for\n"
    "every file named. Folders are walked to any depth (regular files, sorted). With no\n"
    "names: the sample images installed with the command.\n"
    "\n"
    "  (default)          an aligned table for reading: numbers right-aligned, floating\n"
    "                     values with four decimals, the names last and escaped as in\n"
    "                     TSV. On a terminal too narrow for all fields, Width, Height,\n"
    "                     Bit Depth, Format and Compression show while they fit, the\n"
    "                     others while the longest name fits too, and stderr names\n"
    "                     those left out first (with --fields, all fields named show).\n"
    "  --tsv              tab-separated values: a header line, then one line per file;\n"
    "                     exact values (floating ones in shortest round-trip form);\n"
    "                     in names a backslash is written \\\\, a tab \\t, a line break \\n\n"
    "                     and a carriage return \\r\n"
    "  --json             a JSON document with the plugin, its fields and every file's\n"
    "                     values (an empty field is null); a name's bytes that are\n"
    "                     not UTF-8 (0x80-0xFF) are written \\udc80-\\udcff, as\n"
    "                     Python's surrogateescape reads them back\n"
    "  --fields LIST      only these fields, in this order, in every form: names as the\n"
    "                     plugin lists them, any case, separated by commas\n"
    "                     (--fields Width,Height,Format)\n"
    "  --skip-empty       leave out the rows of files the plugin has no facts for\n"
    "  --plugin PATH      ask this plugin instead of " PICMETA_PLUGIN_FILE_NAME " (looked for beside\n"
    "                     the program, then in ../lib/doublecmd/plugins/wdx/picmeta/)\n"
    "  --setup-doublecmd  set Double Commander up for the plugin in doublecmd.xml:\n"
    "                     the plugin registered, a column set \"picmeta\" of the file\n"
    "                     name and every field, a tooltip for the files of the detect\n"
    "                     string; the file as it was is kept beside it, ending in\n"
    "                     .picmeta-backup. Refused while Double Commander runs with\n"
    "                     that configuration\n"
    "  --remove-doublecmd take out of doublecmd.xml what --setup-doublecmd added\n"
    "  --config-dir DIR   Double Commander's configuration folder, as its own option;\n"
    "                     else the settings folder of a portable installation, else\n"
    "                     .config/doublecmd in the account's home folder\n"
    "  --version          the command's version and the plugin it loads\n"
    "  -h, --help         this text\n"
    "  --                 the arguments after it are names, even if they start with -\n"
    "\n"
    "With one folder, its files are shown by their path inside it; with more than one\n"
    "name, by the name as given joined with that path (a/x.dng, b/x.dng), so that no\n"
    "two rows look alike. A name that does not exist, a file that cannot be read or a\n"
    "folder that cannot be listed is a line on stderr (picmeta: NAME: reason), NAME\n"
    "as its row would show it, in the order of the rows; the other names are still\n"
    "reported. A row of empty cells is a file the plugin has no facts for: not an\n"
    "image it knows (a README, another kind of file), an empty file or one cut off\n"
    "before its first image; --skip-empty leaves such rows out.\n"
    "\n"
    "Exit status: 0 all names reported; 1 a name missing, a file or folder unreadable,\n"
    "or the plugin not loadable; 2 a wrong use (unknown option, --tsv with --json,\n"
    "unknown field, no names and no samples).\n"
    "\n"
    "Examples:\n"
    "  picmeta photo.dng scans/\n"
    "  picmeta --fields Width,Height,MegaPixels ~/Pictures\n"
    "  picmeta --tsv card/DCIM > fields.tsv\n"
    "  picmeta --setup-doublecmd\n";

// Names are UTF-8 throughout; std::filesystem takes and gives them so on
// every system (its plain strings are in the 8-bit code page on some).
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const std::u8string& text) { return std::string(text.begin(), text.end()); }

std::string Utf8Of(const fs::path& path) { return Utf8Of(path.u8string()); }

int Complain(const std::string& message, int status)
{
    std::cerr << "picmeta: " << message << '\n';
    return status;
}

// The first of the places, relative to the program's folder, where name
// exists; else the first place.
std::string FindBesideProgram(const char* const (&places)[2], const std::string& name, bool folder)
{
    const fs::path home = PathOf(Platform::ExecutableDirectory());
    for (const char* place : places) {
        const fs::path candidate = (fs::path(place).empty() ? home : home / place) / name;
        std::error_code ec;
        if (folder ? fs::is_directory(candidate, ec) : fs::is_regular_file(candidate, ec))
            return Utf8Of(candidate.lexically_normal());
    }
    return Utf8Of(home / places[0] / name);
}

// A file to ask about: the name handed to the plugin and the name shown;
// or a folder that could not be listed, named as its files would be.
struct TTarget {
    std::string Path;
    std::string Shown;
    std::string Problem;  // why the folder could not be listed; empty for a file
};

// "a" and "x.dng" as "a/x.dng"; a folder already ending in a separator
// gets no second one.
std::string Joined(const std::string& folder, const std::string& below)
{
    if (folder.empty())
        return below;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + below : folder + "/" + below;
}

// The regular files in a folder and below it, shown by their path relative
// to the folder walked, joined to prefix. A folder that cannot be listed is
// a target with its problem, shown as prefix (shownFolder for the folder
// walked when prefix is empty).
void Walk(const fs::path& folder, const std::string& shownFolder, const std::string& prefix,
          std::vector<TTarget>& found)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<std::pair<fs::path, std::string>> subfolders;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string below = Utf8Of(it->path().filename().generic_u8string());
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            subfolders.emplace_back(it->path(), Joined(prefix, below));
        else if (it->is_regular_file(typeError))
            found.push_back({Utf8Of(it->path()), Joined(prefix, below), {}});
    }
    if (ec) {
        const std::string reason = Platform::FolderProblem(Utf8Of(folder));
        found.push_back({Utf8Of(folder), prefix.empty() ? shownFolder : prefix, reason.empty() ? ec.message() : reason});
    }
    for (const auto& [path, shown] : subfolders)
        Walk(path, shownFolder, shown, found);
}

// The terminal's width for the table, or 0 for no limit. COLUMNS, when set
// to a number, overrides what the terminal says (as for ls).
size_t TableWidth()
{
    const int columns = Platform::TerminalColumns();
    if (columns < 0)
        return 0;
    if (const char* variable = std::getenv("COLUMNS")) {
        size_t value = 0;
        const std::string_view text(variable);
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value > 0)
            return value;
    }
    return static_cast<size_t>(columns);  // 0 when the terminal does not tell: no limit
}

int ShowVersion(const Command::TOptions& options)
{
    std::cout << "picmeta " PICMETA_VERSION "\n";
    std::string error;
    const auto host = Command::TContentHost::Open(options.Plugin, error);
    if (!host)
        return Complain(error, 1);
    const std::string version = host->FileVersion();
    std::cout << "plugin: " << options.Plugin;
    if (!version.empty())
        std::cout << " (file version " << version << ")";
    std::cout << '\n';
    return 0;
}

// --setup-doublecmd and --remove-doublecmd, with the plugin as loaded.
int DoubleCommanderAction(const Command::TOptions& options)
{
#if defined(PICMETA_DOUBLECMD_SETUP)
    const std::string folder = Command::DoubleCommanderFolder(options.ConfigDir);
    std::error_code ec;
    const std::string plugin = Utf8Of(fs::absolute(PathOf(options.Plugin), ec).lexically_normal());
    if (options.Action == Command::TAction::RemoveFromDoubleCommander)
        return Command::RemoveFromDoubleCommander(folder, PathOf(plugin).stem().string());
    std::string error;
    const auto host = Command::TContentHost::Open(plugin, error);
    if (!host)
        return Complain(error + "; Double Commander was not set up", 1);
    return Command::SetUpDoubleCommander(folder,
                                         Command::DoubleCommanderEntries(plugin, host->DetectString(), host->Fields()));
#else
    (void)options;
    return Complain("this build sets up no Double Commander: its configuration is set up by hand, as the user guide "
                    "says",
                    2);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    Command::TOptions options;
    std::string error;
    if (!Command::ParseArguments(Platform::CommandLineArguments(argc, argv), options, error))
        return Complain(error + " (see picmeta --help)", 2);
    if (options.Help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.Plugin.empty())
        options.Plugin = FindBesideProgram(kPluginPlaces, PICMETA_PLUGIN_FILE_NAME, false);
    if (options.Version)
        return ShowVersion(options);
    if (options.Action != Command::TAction::Report)
        return DoubleCommanderAction(options);

    std::vector<std::string> names = options.Names;
    if (names.empty()) {
        const std::string samples = FindBesideProgram(kSamplePlaces, "", true);
        std::error_code ec;
        if (!fs::is_directory(PathOf(samples), ec))
            return Complain("no names given, and no samples at " + samples +
                                ": name the files or folders to report (see picmeta --help)",
                            2);
        names.push_back(samples);
    }

    const auto host = Command::TContentHost::Open(options.Plugin, error);
    if (!host)
        return Complain(error, 1);
    std::vector<size_t> chosen;
    if (options.Fields.empty()) {
        for (size_t i = 0; i < host->Fields().size(); ++i)
            chosen.push_back(i);
    } else if (!Command::ChooseFields(host->Fields(), options.Fields, chosen, error)) {
        return Complain(error, 2);
    }

    Command::TReport report{options.Plugin, host->DetectString(), {}, {}};
    for (const size_t index : chosen)
        report.Fields.push_back(host->Fields()[index]);
    // Name by name, and in a folder in the order of its rows, so that the
    // errors come in that order too.
    int status = 0;
    for (const std::string& name : names) {
        if (const std::string problem = Platform::NameProblem(name); !problem.empty()) {
            status = Complain(name + ": " + problem, 1);
            continue;
        }
        std::vector<TTarget> targets;
        std::error_code ec;
        if (fs::is_directory(PathOf(name), ec)) {
            Walk(PathOf(name), name, names.size() > 1 ? name : "", targets);
            std::sort(targets.begin(), targets.end(),
                      [](const TTarget& a, const TTarget& b) { return a.Shown < b.Shown; });
        } else {
            targets.push_back({name, name, {}});
        }
        for (const TTarget& target : targets) {
            if (!target.Problem.empty()) {
                status = Complain(target.Shown + ": " + target.Problem, 1);
                continue;
            }
            std::vector<Command::TCell> cells = host->Ask(target.Path, chosen);
            // A file without a single value may be one that could not even be
            // opened: that is an error, as a missing name is. A file with
            // values was read, so only these are opened again to tell.
            const bool noValue = std::all_of(cells.begin(), cells.end(), [](const Command::TCell& cell) {
                return cell.Kind == Command::TCellKind::Empty;
            });
            if (const std::string problem = noValue ? Platform::ReadProblem(target.Path) : std::string();
                !problem.empty()) {
                status = Complain(target.Shown + ": " + problem, 1);
                continue;
            }
            if (noValue && options.SkipEmpty)
                continue;
            report.Rows.push_back({target.Shown, std::move(cells)});
        }
    }

    switch (options.Format) {
    case Command::TFormat::Table: {
        // Fields chosen by name are all shown, however wide. The fields left
        // out are named before the table, where a reader looks first.
        std::ostringstream table;
        const auto leftOut = Command::WriteTable(table, report, options.Fields.empty() ? TableWidth() : 0);
        if (!leftOut.empty())
            std::cerr << Command::LeftOutNote(leftOut);
        std::cout << table.str();
        break;
    }
    case Command::TFormat::Tsv: Command::WriteTsv(std::cout, report); break;
    case Command::TFormat::Json: Command::WriteJson(std::cout, report); break;
    }
    std::cout.flush();
    return std::cout ? status : Complain("cannot write the output", 1);
}
