// The picmeta command run as a user runs it, over the sample images bundled
// with the sources and over the sample corpus: its forms, its names, its
// errors and exit statuses, agreeing end to end with manifest.tsv.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/contentplugin.h"
#include "tests/support/fieldtables.h"
#include "tests/support/systemfiles.h"
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using namespace ContentPlugin;
using namespace TestSupport;

fs::path CommandPath() { return TestSupport::ProgramFile(fs::path(PICMETA_PLUGIN_PATH).parent_path() / "picmeta"); }

TRun RunCommand(const std::vector<std::string>& arguments) { return TestSupport::RunProgram(CommandPath(), arguments); }

#define ASSERT_COMMAND_BUILT() \
    ASSERT_TRUE(fs::is_regular_file(CommandPath())) << CommandPath() << " is missing: build the picmeta_cli target"

// Where a row of the command's output differs from the expected cells, by
// field; floating fields compare as numbers.
std::vector<std::string> RowDifferences(const TLine& header, const TLine& expected, const TLine& actual)
{
    std::vector<std::string> differences;
    if (expected.size() != header.size()) {
        differences.push_back("the expected line has " + std::to_string(expected.size()) + " cells");
        return differences;
    }
    if (actual.size() != header.size()) {
        differences.push_back(std::to_string(actual.size()) + " cells instead of " + std::to_string(header.size()));
        return differences;
    }
    for (size_t i = 1; i < header.size(); ++i) {
        const std::string& want = expected[i];
        const std::string& got = actual[i];
        const bool same = TypeOfField(header[i]) == ft_numeric_floating && !want.empty() && !got.empty()
                              ? SameFloating(want, got)
                              : want == got;
        if (!same)
            differences.push_back(header[i] + ": expected '" + want + "', got '" + got + "'");
    }
    return differences;
}

// Compares the command's TSV with the expected lines: the same header, a row
// for each expected file, and only empty cells in rows for other files.
void ExpectTsvAgrees(const std::string& output, const TTable& expected)
{
    const TTable actual = ParseTable(output);
    ASSERT_EQ(actual.Header, expected.Header);
    std::map<std::string, const TLine*> rows;
    for (const TLine& row : actual.Rows) {
        ASSERT_FALSE(row.empty());
        EXPECT_TRUE(rows.emplace(row[0], &row).second) << "two rows for " << row[0];
    }
    for (const TLine& want : expected.Rows) {
        const auto found = rows.find(want[0]);
        if (found == rows.end()) {
            ADD_FAILURE() << "no row for " << want[0];
            continue;
        }
        for (const std::string& difference : RowDifferences(expected.Header, want, *found->second))
            ADD_FAILURE() << want[0] << ", " << difference;
        rows.erase(found);
    }
    for (const auto& [file, row] : rows) {
        TLine empty(expected.Header.size(), "");
        empty[0] = file;
        for (const std::string& difference : RowDifferences(expected.Header, empty, *row))
            ADD_FAILURE() << file << " (not in the expected list), " << difference;
    }
}

TEST(PicmetaCommand, TsvOverTheCorpusAgreesWithTheManifest)
{
    if (!CorpusPresent())
        GTEST_SKIP() << CorpusAbsentMessage();
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--tsv", TestSupport::Utf8Of(kCorpus)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ExpectTsvAgrees(run.Out, ParseTable(ReadWhole(kManifest)));
}

// The expected forms of the bundled samples, the TSV holding their facts in
// catalogue order (tools/samplegen says what each sample is made of).
const fs::path kGolden = fs::absolute(fs::path(__FILE__)).parent_path() / "golden";

const TTable& SampleFacts()
{
    static const TTable facts = ParseTable(ReadWhole(kGolden / "samples.tsv"));
    return facts;
}

// The facts of one sample, named as in its folder; empty for no such sample.
TLine SampleFactsOf(const std::string& file)
{
    for (const TLine& row : SampleFacts().Rows) {
        if (!row.empty() && row[0] == file)
            return row;
    }
    return {};
}

TEST(PicmetaCommand, WithoutNamesReportsTheBundledSamples)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--tsv"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    ExpectTsvAgrees(run.Out, SampleFacts());
    EXPECT_EQ(ParseTable(run.Out).Rows.size(), SampleFacts().Rows.size()) << run.Out;
}

// A name as the table and TSV write it: the backslash, which separates the
// folders of Windows names, doubled.
std::string Written(const std::string& name)
{
    std::string written;
    for (const char c : name)
        written += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return written;
}

TEST(PicmetaCommand, NamesAreShownAsGivenAndAFileWithoutFactsIsARowOfEmptyCells)
{
    ASSERT_COMMAND_BUILT();
    const std::string sample = TestSupport::Utf8Of(kSamples / "rgb-little-endian.tif");
    const std::string bitmap = TestSupport::Utf8Of(kSamples / "not-a-tiff.bmp");
    const TRun run = RunCommand({"--tsv", sample, bitmap});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const TTable output = ParseTable(run.Out);
    ASSERT_EQ(output.Rows.size(), 2u) << run.Out;
    TLine expected = SampleFactsOf("rgb-little-endian.tif");
    ASSERT_FALSE(expected.empty()) << "samples.tsv has no rgb-little-endian.tif";
    expected[0] = Written(sample);
    EXPECT_EQ(output.Rows[0], expected);
    TLine empty(kFieldCount + 1, "");
    empty[0] = Written(bitmap);
    EXPECT_EQ(output.Rows[1], empty);
}

TEST(PicmetaCommand, SkipEmptyLeavesOutTheFilesWithoutFactsInEveryForm)
{
    ASSERT_COMMAND_BUILT();
    const std::string sample = TestSupport::Utf8Of(kSamples / "rgb-little-endian.tif");
    const std::string bitmap = TestSupport::Utf8Of(kSamples / "not-a-tiff.bmp");
    for (const char* format : {"--tsv", "--json", "--table"}) {
        std::vector<std::string> arguments{"--skip-empty", sample, bitmap};
        if (std::string(format) != "--table")
            arguments.insert(arguments.begin(), format);
        const TRun run = RunCommand(arguments);
        ASSERT_EQ(run.Status, 0) << format << "\n" << run.Err;
        EXPECT_NE(run.Out.find("rgb-little-endian.tif"), std::string::npos) << format << "\n" << run.Out;
        EXPECT_EQ(run.Out.find("not-a-tiff.bmp"), std::string::npos) << format << "\n" << run.Out;
    }
}

// The system's words for a missing name, as the command should quote them.
std::string NoSuchNameText()
{
#if defined(_WIN32)
    return "";  // FormatMessage's text, which differs between languages
#else
    return std::strerror(ENOENT);
#endif
}

TEST(PicmetaCommand, MissingNamesAreErrorsAndTheOtherNamesStillReported)
{
    ASSERT_COMMAND_BUILT();
    const std::string sample = TestSupport::Utf8Of(kSamples / "rgb-little-endian.tif");
    const std::string missingFile = TestSupport::Utf8Of(kSamples / "no-such-file.tif");
    const std::string missingFolder = TestSupport::Utf8Of(kSamples / "no-such-folder");
    // In each output form: TSV, JSON and the table.
    for (const char* format : {"--tsv", "--json", ""}) {
        std::vector<std::string> arguments{missingFile, sample, missingFolder};
        if (*format != '\0')
            arguments.insert(arguments.begin(), format);
        const TRun run = RunCommand(arguments);
        EXPECT_EQ(run.Status, 1) << format << "\n" << run.Err;
        // One line per missing name, in the order given, in the system's words.
        const std::vector<std::string> errors = LinesOf(run.Err);
        ASSERT_EQ(errors.size(), 2u) << format << "\n" << run.Err;
        const std::string names[] = {missingFile, missingFolder};
        for (size_t i = 0; i < 2; ++i) {
            const std::string prefix = "picmeta: " + names[i] + ": ";
            ASSERT_EQ(errors[i].rfind(prefix, 0), 0u) << errors[i];
            EXPECT_GT(errors[i].size(), prefix.size()) << "no reason given: " << errors[i];
            if (!NoSuchNameText().empty()) {
                EXPECT_EQ(errors[i].substr(prefix.size()), NoSuchNameText());
            }
        }
        // The good name is still reported, and only it.
        EXPECT_NE(run.Out.find("rgb-little-endian.tif"), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("no-such-"), std::string::npos) << run.Out;
    }
}

// A scratch folder removed at the end of the test; its name differs between
// runs, which may share the temporary folder.
struct TScratchFolder {
    fs::path Path;
    explicit TScratchFolder(const std::string& name)
        : Path(fs::temp_directory_path() /
               ("picmeta_command_" + name + "_" + std::to_string(std::random_device{}()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    ~TScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
};

TEST(PicmetaCommand, SeveralFoldersShowEachFileByTheFolderAsGiven)
{
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("folders");
    for (const char* folder : {"a", "b", "b/sub"}) {
        fs::create_directories(scratch.Path / folder);
        fs::copy_file(kSamples / "rgb-little-endian.tif", scratch.Path / folder / "x.tif");
    }
    const std::string a = TestSupport::Utf8Of(scratch.Path / "a");
    const std::string b = TestSupport::Utf8Of(scratch.Path / "b");
    const TRun several = RunCommand({"--tsv", a, b});
    ASSERT_EQ(several.Status, 0) << several.Err;
    std::vector<std::string> shown;
    for (const TLine& row : ParseTable(several.Out).Rows)
        shown.push_back(row[0]);
    EXPECT_EQ(shown,
              (std::vector<std::string>{Written(a) + "/x.tif", Written(b) + "/sub/x.tif", Written(b) + "/x.tif"}));
    // A folder given with its separator gets no second one.
    const TRun slash = RunCommand({"--tsv", a + "/", b});
    ASSERT_EQ(slash.Status, 0) << slash.Err;
    EXPECT_EQ(ParseTable(slash.Out).Rows.at(0).at(0), Written(a) + "/x.tif");
    // One folder: its files by their path inside it.
    const TRun one = RunCommand({"--tsv", b});
    ASSERT_EQ(one.Status, 0) << one.Err;
    shown.clear();
    for (const TLine& row : ParseTable(one.Out).Rows)
        shown.push_back(row[0]);
    EXPECT_EQ(shown, (std::vector<std::string>{"sub/x.tif", "x.tif"}));
}

// Files named as given beside a folder with a file of the same name: every
// row names its file, so that no two rows look alike.
TEST(PicmetaCommand, SeveralNamesGiveRowsThatNameTheirFiles)
{
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("several");
    for (const char* file : {"x.dng", "a/x.dng", "multi/a/x.dng", "multi/b/x.dng"}) {
        fs::create_directories((scratch.Path / file).parent_path());
        fs::copy_file(kSamples / "rgb-little-endian.tif", scratch.Path / file);
    }
    const fs::path start = fs::current_path();
    fs::current_path(scratch.Path);
    const TRun fileAndFolder = RunCommand({"--tsv", "--fields", "Width", "x.dng", "a"});
    const TRun twoFolders = RunCommand({"--tsv", "--fields", "Width", "multi/a/x.dng", "multi/b"});
    fs::current_path(start);
    ASSERT_EQ(fileAndFolder.Status, 0) << fileAndFolder.Err;
    EXPECT_EQ(fileAndFolder.Out, "file\tWidth\nx.dng\t640\na/x.dng\t640\n");
    ASSERT_EQ(twoFolders.Status, 0) << twoFolders.Err;
    EXPECT_EQ(twoFolders.Out, "file\tWidth\nmulti/a/x.dng\t640\nmulti/b/x.dng\t640\n");
}

#if !defined(_WIN32)
// Names are bytes here and need not be UTF-8 (folders from old systems, a
// share mounted with another character set): such a file is answered as any
// other, named by its bytes, whether it is named or found in a folder.
TEST(PicmetaCommand, ANameThatIsNotUtf8IsAnsweredAndShownByItsBytes)
{
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("bytes");
    const std::string name = "bad\xFF\xFE.tif";
    fs::copy_file(kSamples / "rgb-little-endian.tif", scratch.Path / name);
    fs::copy_file(kSamples / "not-a-tiff.bmp", scratch.Path / "bmp\xE4.tif");  // no facts, but read
    const std::string folder = TestSupport::Utf8Of(scratch.Path);
    TLine expected = SampleFactsOf("rgb-little-endian.tif");
    ASSERT_FALSE(expected.empty()) << "samples.tsv has no rgb-little-endian.tif";
    TLine empty(kFieldCount + 1, "");
    for (const auto& [arguments, shown] :
         {std::pair<std::vector<std::string>, std::string>{{"--tsv", folder}, ""},
          std::pair<std::vector<std::string>, std::string>{{"--tsv", folder + "/" + name, folder + "/bmp\xE4.tif"},
                                                           Written(folder) + "/"}}) {
        const TRun run = RunCommand(arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const TTable output = ParseTable(run.Out);
        ASSERT_EQ(output.Rows.size(), 2u) << run.Out;
        expected[0] = shown + name;
        EXPECT_EQ(output.Rows[0], expected);
        empty[0] = shown + "bmp\xE4.tif";
        EXPECT_EQ(output.Rows[1], empty);
    }
    const TRun table = RunCommand({"--fields", "Width,Format", folder + "/" + name});
    ASSERT_EQ(table.Status, 0) << table.Err;
    EXPECT_NE(table.Out.find("640  TIFF"), std::string::npos) << table.Out;
    EXPECT_NE(table.Out.find(name), std::string::npos) << table.Out;
    // JSON, which must be UTF-8, writes the two bytes so that they can be undone.
    const TRun json = RunCommand({"--json", "--fields", "Width", folder});
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find(R"({"file": "bad\udcff\udcfe.tif", "values": {"Width": 640}})"), std::string::npos)
        << json.Out;
}

// A folder nested deeper than the system's longest name cannot be opened,
// even by root, whom permissions do not stop.
TEST(PicmetaCommand, AnUnreadableFolderIsAnErrorAndTheWalkGoesOn)
{
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("deep");
    fs::copy_file(kSamples / "rgb-little-endian.tif", scratch.Path / "a.tif");
    fs::create_directories(scratch.Path / "deep");
    fs::copy_file(kSamples / "hdphoto.wdp", scratch.Path / "z.wdp");
    const std::string step(200, 'd');
    const fs::path start = fs::current_path();
    fs::current_path(scratch.Path / "deep");
    for (int level = 0; level < 25; ++level) {  // 25 x 201 bytes: past 4096
        fs::create_directory(step);
        fs::current_path(step);
    }
    fs::current_path(start);
    const std::string folder = TestSupport::Utf8Of(scratch.Path);
    const TRun run = RunCommand({"--tsv", folder});
    EXPECT_EQ(run.Status, 1) << run.Err;
    const std::vector<std::string> errors = LinesOf(run.Err);
    ASSERT_EQ(errors.size(), 1u) << run.Err;
    // The folder named as its files' rows would name them.
    EXPECT_EQ(errors[0].rfind("picmeta: deep/" + step + "/", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(std::strerror(ENAMETOOLONG)), std::string::npos) << errors[0];
    // The files beside the deep folder, before and after it, are reported.
    const TTable output = ParseTable(run.Out);
    ASSERT_EQ(output.Rows.size(), 2u) << run.Out;
    EXPECT_EQ(output.Rows[0][0], "a.tif");
    EXPECT_EQ(output.Rows[1][0], "z.wdp");
    EXPECT_EQ(output.Rows[1][7], "HDP");
    // Among several names, by the name as given joined with the path below it
    // (once: not the name twice), in the order of the names.
    const std::string missing = folder + "/missing.tif";
    const TRun several = RunCommand({"--tsv", missing, folder, folder + "/a.tif"});
    EXPECT_EQ(several.Status, 1) << several.Err;
    const std::vector<std::string> severalErrors = LinesOf(several.Err);
    ASSERT_EQ(severalErrors.size(), 2u) << several.Err;
    EXPECT_EQ(severalErrors[0], "picmeta: " + missing + ": " + std::strerror(ENOENT));
    EXPECT_EQ(severalErrors[1].rfind("picmeta: " + folder + "/deep/" + step + "/", 0), 0u) << severalErrors[1];
    // Left for rm, which removes a tree of any depth.
    EXPECT_EQ(std::system(("rm -rf '" + scratch.Path.string() + "/deep'").c_str()), 0);
}

// A file that cannot be read is reported as a missing name is, named as
// given or as found in a folder, and has no row.
TEST(PicmetaCommand, AnUnreadableFileIsAnErrorAndTheOthersAreStillReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not refuse reading"
                     " (command_test_unprivileged runs it as nobody)";
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("unreadable");
    fs::create_directories(scratch.Path / "folder");
    for (const char* file : {"locked.tif", "folder/a.tif", "folder/locked.tif"})
        fs::copy_file(kSamples / "rgb-little-endian.tif", scratch.Path / file);
    for (const char* file : {"locked.tif", "folder/locked.tif"})
        fs::permissions(scratch.Path / file, fs::perms::none);
    const std::string locked = TestSupport::Utf8Of(scratch.Path / "locked.tif");
    const std::string folder = TestSupport::Utf8Of(scratch.Path / "folder");
    for (const char* format : {"--tsv", "--json", ""}) {
        std::vector<std::string> arguments{locked, folder};
        if (*format != '\0')
            arguments.insert(arguments.begin(), format);
        const TRun run = RunCommand(arguments);
        EXPECT_EQ(run.Status, 1) << format << "\n" << run.Err;
        EXPECT_EQ(LinesOf(run.Err), (std::vector<std::string>{"picmeta: " + locked + ": " + std::strerror(EACCES),
                                                              "picmeta: " + folder + "/locked.tif: " +
                                                                  std::strerror(EACCES)}))
            << format;
        EXPECT_NE(run.Out.find("a.tif"), std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.find("locked"), std::string::npos) << format << " has a row for an unreadable file\n"
                                                             << run.Out;
    }

    // Errors name a file as its row would (not ./locked.tif), and come in
    // the order the names were given, missing and unreadable ones alike.
    const auto error = [](const std::string& name, int code) {
        return "picmeta: " + name + ": " + std::strerror(code);
    };
    const fs::path start = fs::current_path();
    fs::current_path(scratch.Path);
    const TRun one = RunCommand({"--tsv", "."});
    const TRun mixed = RunCommand({"--tsv", "gone.tif", "locked.tif", "folder", "lost.tif"});
    fs::current_path(start);
    EXPECT_EQ(one.Status, 1);
    EXPECT_EQ(LinesOf(one.Err), (std::vector<std::string>{error("folder/locked.tif", EACCES),
                                                          error("locked.tif", EACCES)}));
    const TTable rows = ParseTable(one.Out);
    ASSERT_EQ(rows.Rows.size(), 1u) << one.Out;
    EXPECT_EQ(rows.Rows[0][0], "folder/a.tif");
    EXPECT_EQ(mixed.Status, 1);
    EXPECT_EQ(LinesOf(mixed.Err),
              (std::vector<std::string>{error("gone.tif", ENOENT), error("locked.tif", EACCES),
                                        error("folder/locked.tif", EACCES), error("lost.tif", ENOENT)}));
}
#endif

TEST(PicmetaCommand, FieldsChooseTheColumnsOfEveryFormInTheOrderGiven)
{
    ASSERT_COMMAND_BUILT();
    const std::string sample = TestSupport::Utf8Of(kSamples / "canon-header.cr2");
    const TRun tsv = RunCommand({"--tsv", "--fields", "height,WIDTH,Format", sample});
    ASSERT_EQ(tsv.Status, 0) << tsv.Err;
    EXPECT_EQ(tsv.Out, "file\tHeight\tWidth\tFormat\n" + Written(sample) + "\t3456\t5184\tCR2\n");

    const TRun json = RunCommand({"--json", "--fields", "Aspect Ratio,Width", sample});
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"fields\": [\n    {\"name\": \"Aspect Ratio\", \"type\": 3, \"units\": \"\"},\n"
                            "    {\"name\": \"Width\", \"type\": 1, \"units\": \"\"}\n  ]"),
              std::string::npos)
        << json.Out;
    EXPECT_NE(json.Out.find("\"values\": {\"Aspect Ratio\": 1.5, \"Width\": 5184}}"), std::string::npos) << json.Out;

    const TRun table = RunCommand({"--fields", "MegaPixels,Bit Depth", sample});
    ASSERT_EQ(table.Status, 0) << table.Err;
    const std::vector<std::string> lines = LinesOf(table.Out);
    ASSERT_EQ(lines.size(), 6u) << table.Out;
    EXPECT_EQ(lines[3], "MegaPixels  Bit Depth  file");
    EXPECT_EQ(lines[5], "   17.9159         24  " + Written(sample));
}

struct TUsageCase {
    std::vector<std::string> Arguments;
    const char* ErrorPart;
};

TEST(PicmetaCommand, WrongUsesAreExitStatusTwoWithoutOutput)
{
    ASSERT_COMMAND_BUILT();
    const std::string samples = TestSupport::Utf8Of(kSamples);
    for (const TUsageCase& c : {
             TUsageCase{{"--tsv", "--json", samples}, "--tsv and --json"},
             TUsageCase{{"--fields", "Width,Hieght", samples}, "Width, Height, Bit Depth, Frames, DpiX, DpiY, Format"},
             TUsageCase{{"--colour", samples}, "unknown option --colour"},
         }) {
        const TRun run = RunCommand(c.Arguments);
        EXPECT_EQ(run.Status, 2) << c.ErrorPart;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LinesOf(run.Err).size(), 1u) << run.Err;
        EXPECT_NE(run.Err.find(c.ErrorPart), std::string::npos) << run.Err;
    }
}

TEST(PicmetaCommand, VersionNamesTheCommandAndThePluginItLoads)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--version"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = LinesOf(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;
    EXPECT_EQ(lines[0], "picmeta " PICMETA_PROJECT_VERSION);
    std::string plugin = lines[1];
    ASSERT_EQ(plugin.rfind("plugin: ", 0), 0u) << plugin;
    plugin.erase(0, 8);
#if defined(_WIN32)
    // The DLL's own file version, from its version resource.
    const std::string version = " (file version " PICMETA_PROJECT_VERSION ".0)";
    ASSERT_GT(plugin.size(), version.size()) << lines[1];
    EXPECT_EQ(plugin.substr(plugin.size() - version.size()), version) << lines[1];
    plugin.resize(plugin.size() - version.size());
#endif
    // The plugin built beside the command, however the system spells its name.
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(TestSupport::PathOf(plugin), fs::path(PICMETA_PLUGIN_PATH), ec)) << lines[1];
    const TRun broken = RunCommand({"--version", "--plugin", TestSupport::Utf8Of(kSamples / "hdphoto.wdp")});
    EXPECT_EQ(broken.Status, 1);
    EXPECT_EQ(broken.Out, "picmeta " PICMETA_PROJECT_VERSION "\n");
    EXPECT_EQ(LinesOf(broken.Err).size(), 1u) << broken.Err;
}

TEST(PicmetaCommand, HelpSaysWhatEveryOptionDoesAndTheExitStatuses)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--help"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const char* part : {"--tsv", "--json", "--fields LIST", "--plugin PATH", "--version", "--help", "Exit status: 0",
                             "--skip-empty", "--setup-doublecmd", "--remove-doublecmd", "--config-dir DIR",
                             "an empty file or one cut off",
                             "1 a name missing", "2 a wrong use", "row of empty cells", "Examples:",
                             "\\udc80-\\udcff",
                             // every escape of TSV's names
                             "a backslash is written \\\\", "a tab \\t", "a line break \\n", "a carriage return \\r"}) {
        EXPECT_NE(run.Out.find(part), std::string::npos) << part;
    }
}

// What --tsv and --json wrote for the samples before the table learned to
// read well: both forms must stay byte for byte the same.
TEST(PicmetaCommand, TsvAndJsonOfTheSamplesAreUnchanged)
{
    ASSERT_COMMAND_BUILT();
    const TRun tsv = RunCommand({"--tsv", TestSupport::Utf8Of(kSamples)});
    ASSERT_EQ(tsv.Status, 0) << tsv.Err;
    EXPECT_EQ(tsv.Out, ReadWhole(kGolden / "samples.tsv"));

    const TRun json = RunCommand({"--json", TestSupport::Utf8Of(kSamples)});
    ASSERT_EQ(json.Status, 0) << json.Err;
    // The plugin's path is this build's; the rest is fixed.
    std::vector<std::string> got = LinesOf(json.Out);
    std::vector<std::string> want = LinesOf(ReadWhole(kGolden / "samples.json"));
    ASSERT_GT(got.size(), 2u) << json.Out;
    EXPECT_EQ(got[1].rfind("  \"plugin\": \"", 0), 0u) << got[1];
    got[1] = want.at(1);
    EXPECT_EQ(got, want);
    EXPECT_EQ(json.Out.back(), '\n');
}

TEST(PicmetaCommand, JsonGivesNumbersNullForEmptyFieldsAndNonFiniteValuesAsStrings)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--json", TestSupport::Utf8Of(kSamples)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // One line per file in the "files" list.
    const auto lineOf = [&run](const std::string& file) {
        std::istringstream in(run.Out);
        for (std::string line; std::getline(in, line);) {
            if (line.find("{\"file\": \"" + file + "\"") != std::string::npos)
                return line;
        }
        return std::string();
    };
    EXPECT_NE(run.Out.find("\"detectString\": \"EXT=\\\"TIFF\\\" | EXT=\\\"TIF\\\" | EXT=\\\"DNG\\\"\""), std::string::npos)
        << run.Out;
    const std::string fax = lineOf("fax-zero-height.tif");
    EXPECT_NE(fax.find("\"Height\": 0,"), std::string::npos) << fax;
    EXPECT_NE(fax.find("\"Aspect Ratio\": \"inf\""), std::string::npos) << fax;
    EXPECT_NE(fax.find("\"AR Str\": \"+Inf\""), std::string::npos) << fax;
    const std::string palette = lineOf("palette-bigtiff.tif");
    EXPECT_NE(palette.find("\"DpiX\": null, \"DpiY\": null,"), std::string::npos) << palette;
    EXPECT_NE(palette.find("\"Format\": \"BIG TIFF\""), std::string::npos) << palette;
    const std::string bitmap = lineOf("not-a-tiff.bmp");
    EXPECT_NE(bitmap.find("\"Width\": null"), std::string::npos) << bitmap;
    EXPECT_EQ(bitmap.find("\"Compression\": \""), std::string::npos) << bitmap;
}

TEST(PicmetaCommand, TableAlignsEveryRowUnderItsHeader)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({TestSupport::Utf8Of(kSamples)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::istringstream in(run.Out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 5u) << run.Out;
    EXPECT_EQ(lines[1], "Detect string: EXT=\"TIFF\" | EXT=\"TIF\" | EXT=\"DNG\"");
    // Header, dashes, one line per sample; the dashes mark each column, the
    // file's last.
    const std::string& dashes = lines[4];
    const std::string& rgb = lines.back();
    const std::string name = "rgb-little-endian.tif";
    ASSERT_GT(rgb.size(), name.size()) << run.Out;
    EXPECT_EQ(rgb.substr(rgb.size() - name.size()), name) << run.Out;
    EXPECT_EQ(rgb.size() - name.size(), dashes.rfind(' ') + 1) << "the name under its column\n" << run.Out;
    const size_t widthEnd = dashes.find(' ');
    EXPECT_EQ(rgb.substr(widthEnd - 3, 3), "640") << "Width right-aligned in its column\n" << run.Out;
    EXPECT_EQ(lines.size(), 5 + SampleFacts().Rows.size()) << run.Out;
}

TEST(PicmetaCommand, AMissingPluginIsAOneLineError)
{
    ASSERT_COMMAND_BUILT();
    const std::string plugin = TestSupport::Utf8Of(fs::temp_directory_path() / "no-such-plugin.wdx");
    const TRun run = RunCommand({"--plugin", plugin, TestSupport::Utf8Of(kSamples)});
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    ASSERT_FALSE(run.Err.empty());
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
    EXPECT_NE(run.Err.find(plugin), std::string::npos) << run.Err;
}

TEST(PicmetaCommand, ALibraryWithoutTheExportsIsAOneLineError)
{
    ASSERT_COMMAND_BUILT();
    const std::string library = TestSupport::SystemLibraryPath();
    ASSERT_FALSE(library.empty());
    const TRun run = RunCommand({"--plugin", library, TestSupport::Utf8Of(kSamples)});
    EXPECT_NE(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
    EXPECT_NE(run.Err.find("ContentGetSupportedField"), std::string::npos) << run.Err;
}

// Double Commander's setup as a user runs it, in a configuration folder of
// the test's own: created where Double Commander never ran, the same when
// run again, a backup of a file it changes, refused while Double Commander
// runs with the folder, taken out again by --remove-doublecmd.
#if defined(PICMETA_DOUBLECMD_SETUP)
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PicmetaCommand, SetupDoubleCommanderCreatesIsStableKeepsABackupAndIsRemoved)
{
    ASSERT_COMMAND_BUILT();
    TScratchFolder scratch("doublecmd");
    const fs::path folder = scratch.Path / "config";
    const fs::path config = folder / "doublecmd.xml";
    const std::vector<std::string> setup{"--setup-doublecmd", "--config-dir", TestSupport::Utf8Of(folder)};

    // Never ran: the folder and the file are made, with no backup.
    TRun run = RunCommand(setup);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string made = FileText(config);
    EXPECT_NE(made.find("<Path>" + fs::path(PICMETA_PLUGIN_PATH).lexically_normal().string() + "</Path>"),
              std::string::npos) << made;
    EXPECT_NE(made.find("[Plugin(picmeta).Compression{}]"), std::string::npos) << made;
    EXPECT_NE(made.find("<Mask>*.tiff;*.tif;*.dng</Mask>"), std::string::npos) << made;
    EXPECT_FALSE(fs::exists(folder / "doublecmd.xml.picmeta-backup"));

    // Again: the same file, and said so.
    run = RunCommand(setup);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(FileText(config), made);
    EXPECT_NE(run.Out.find("nothing changed"), std::string::npos) << run.Out;

    // A file of Double Commander's own: kept as the backup, byte for byte.
    const std::string own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doublecmd DCVersion=\"1.0.10\">\n"
                            "  <Plugins>\n    <WdxPlugins>\n      <WdxPlugin>\n        <Name>deb_wdx</Name>\n"
                            "      </WdxPlugin>\n    </WdxPlugins>\n  </Plugins>\n</doublecmd>\n";
    fs::remove(folder / "picmeta-setup.txt");
    {
        std::ofstream(config, std::ios::binary) << own;
    }
    run = RunCommand(setup);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(FileText(folder / "doublecmd.xml.picmeta-backup"), own);
    const std::string changed = FileText(config);
    EXPECT_NE(changed.find("deb_wdx"), std::string::npos) << changed;
    EXPECT_NE(changed.find("<Name>picmeta</Name>"), std::string::npos) << changed;

    // While a Double Commander runs with the folder: refused, nothing changed.
    // The stand-in is a shell under Double Commander's program name with its
    // option; the list keeps it from running sleep in its own place.
    const fs::path standIn = scratch.Path / "doublecmd";
    fs::copy_file("/bin/sh", standIn);
    const fs::path pidFile = scratch.Path / "pid";
    const std::string start = "'" + standIn.string() + "' -c 'sleep 60; :' doublecmd '--config-dir=" + folder.string() +
                              "' </dev/null >/dev/null 2>&1 & echo $! >'" + pidFile.string() + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    const std::string pid = FileText(pidFile);
    for (const std::vector<std::string>& arguments :
         {setup, std::vector<std::string>{"--remove-doublecmd", "--config-dir", TestSupport::Utf8Of(folder) + "/"}}) {
        run = RunCommand(arguments);
        EXPECT_EQ(run.Status, 1) << arguments[0];
        EXPECT_NE(run.Err.find("is running with the configuration"), std::string::npos) << run.Err;
        EXPECT_EQ(FileText(config), changed);
    }
    EXPECT_EQ(std::system(("kill " + pid).c_str()), 0);

    // Removed: Double Commander's own entry stays, picmeta's are gone.
    run = RunCommand({"--remove-doublecmd", "--config-dir", TestSupport::Utf8Of(folder)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string removed = FileText(config);
    EXPECT_NE(removed.find("deb_wdx"), std::string::npos) << removed;
    EXPECT_EQ(removed.find("picmeta"), std::string::npos) << removed;
    EXPECT_FALSE(fs::exists(folder / "picmeta-setup.txt"));
}
#else
TEST(PicmetaCommand, SetupDoubleCommanderIsAWrongUseInABuildWithoutIt)
{
    ASSERT_COMMAND_BUILT();
    const TRun run = RunCommand({"--setup-doublecmd"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("user guide"), std::string::npos) << run.Err;
}
#endif

}  // namespace
