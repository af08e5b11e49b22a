// Conformance over real files: the built picmeta.wdx, loaded and asked as a
// file manager asks it, reports for every file of the sample corpus exactly
// what manifest.tsv lists, and picmeta.lng translates its fields. (The
// picmeta command over the corpus and the samples: tests/command.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/utf8.h"
#include "plugin/contentplugin.h"
#include "tests/support/fieldtables.h"
#include "tests/support/pluginhost.h"
#include "tests/support/systemfiles.h"
#include "command/contenthost.h"

namespace fs = std::filesystem;

namespace {

using namespace ContentPlugin;
using namespace TestSupport;

// ---------------------------------------------------------------------------
// The plugin, loaded and initialised once as a host does, and its catalogue.

struct TPlugin {
    TGetValueW GetValueW;
    std::vector<Command::TField> Fields;
    std::string Error;
};

const TPlugin& Plugin()
{
    static const TPlugin plugin = [] {
        const TPluginHost& host = BuiltPlugin();
        if (!host.Loaded())
            return TPlugin{{}, {}, host.Error()};
        return TPlugin{host.GetValueW, Command::ReadCatalogue(host.GetSupportedField), ""};
    }();
    return plugin;
}

#define ASSERT_PLUGIN_LOADED(plugin) \
    ASSERT_TRUE(plugin.GetValueW) << "cannot load " << PICMETA_PLUGIN_PATH << ": " << plugin.Error

// Asks one field of a file as a host does: deferred first, then for real.
// Returns "" when the answer is the expected cell, else what went wrong.
std::string CheckField(const TPlugin& plugin, const std::u16string& name, int32_t index, int32_t type,
                       const std::string& expected, bool hasSummary)
{
    constexpr unsigned char kUnwritten = 0xA5;
    std::array<unsigned char, Command::kBufferSize> value;
    value.fill(kUnwritten);
    const int32_t deferred =
        plugin.GetValueW(name.c_str(), index, 0, value.data(), Command::kBufferSize, CONTENT_DELAYIFSLOW);
    if (deferred != ft_delayed)
        return "answered " + std::to_string(deferred) + " to a deferred request instead of ft_delayed";
    if (std::any_of(value.begin(), value.end(), [](unsigned char b) { return b != kUnwritten; }))
        return "wrote into the buffer of a deferred request";

    const int32_t code = plugin.GetValueW(name.c_str(), index, 0, value.data(), Command::kBufferSize, 0);
    // An empty cell is ft_fieldempty, except that a text field of a file that
    // has a summary answers with its type and the empty text.
    const bool isText = type == ft_string || type == ft_multiplechoice || type == ft_stringw;
    if (expected.empty() && !(isText && hasSummary))
        return code == ft_fieldempty ? "" : "expected an empty field, got result " + std::to_string(code);
    if (code != type)
        return "expected '" + expected + "' (type " + std::to_string(type) + "), got result " + std::to_string(code);

    const Command::TCell cell = Command::CellFromAnswer(code, value.data(), value.size());
    switch (cell.Kind) {
    case Command::TCellKind::Integer: {
        int64_t want = 0;
        int64_t got = 0;
        return ParseInteger(expected, want) && ParseInteger(cell.Text, got) && want == got
                   ? ""
                   : "expected " + expected + ", got " + cell.Text;
    }
    case Command::TCellKind::Floating:
        return SameFloating(expected, cell.Text) ? "" : "expected " + expected + ", got " + cell.Text;
    case Command::TCellKind::Text:
        if (cell.Unterminated)
            return type == ft_stringw ? "UTF-16 text without a terminating zero" : "text without a terminating zero";
        return cell.Text == expected ? "" : "expected '" + expected + "', got '" + cell.Text + "'";
    default:
        return "unexpected type " + std::to_string(type);
    }
}

// ---------------------------------------------------------------------------
// The catalogue that the manifest's columns name.

TEST(Conformance, CatalogueIsTheFifteenFields)
{
    const TPlugin& plugin = Plugin();
    ASSERT_PLUGIN_LOADED(plugin);
    ASSERT_EQ(plugin.Fields.size(), kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) {
        EXPECT_EQ(plugin.Fields[i].Name, kCatalogue[i].Name) << "field " << i;
        EXPECT_EQ(plugin.Fields[i].Type, kCatalogue[i].Type) << "field " << i;
    }
}

// ---------------------------------------------------------------------------
// picmeta.lng, the field names in other languages, read as the hosts read
// it: an INI file whose sections are languages and whose lines are
// EnglishName=Translation, a multiple-choice field's units translated whole.

using TLanguageFile = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Sections and their lines in order; a UTF-8 byte-order mark at the start
// is taken off as Total Commander takes it (Double Commander reads it as
// part of the first line, which must therefore be a comment).
TLanguageFile ReadLanguageFile(const std::string& text, std::string& firstLine)
{
    TLanguageFile file;
    std::istringstream in(text);
    std::string line;
    std::string section;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            firstLine = line;
            if (line.rfind("\xEF\xBB\xBF", 0) == 0)
                line.erase(0, 3);
            first = false;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            file[section];
            continue;
        }
        const size_t equals = line.find('=');
        if (equals != std::string::npos && !section.empty())
            file[section].emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return file;
}

// The longest a translated field name may be, in characters: about twenty, so that a
// column need not be wider for its caption than for its values.
constexpr size_t kLongestCaption = 21;

std::vector<std::string> Choices(const std::string& units)
{
    std::vector<std::string> choices;
    size_t start = 0;
    for (size_t bar; (bar = units.find('|', start)) != std::string::npos; start = bar + 1)
        choices.push_back(units.substr(start, bar - start));
    choices.push_back(units.substr(start));
    return choices;
}

TEST(LanguageFile, EveryLanguageTranslatesEveryFieldAndTheOrientationChoices)
{
    const TPlugin& plugin = Plugin();
    ASSERT_PLUGIN_LOADED(plugin);
    const fs::path path = fs::path(PICMETA_PLUGIN_PATH).parent_path() / "picmeta.lng";
    ASSERT_TRUE(fs::is_regular_file(path)) << path << " is missing beside the plugin";
    std::string firstLine;
    const TLanguageFile file = ReadLanguageFile(ReadWhole(path), firstLine);
    EXPECT_EQ(firstLine.rfind("\xEF\xBB\xBF;", 0), 0u) << "the file must start with a byte-order mark and a comment";

    // What the file must translate: every field name, and each multiple-
    // choice field's units, as the plugin's exports give them.
    std::vector<std::string> keys;
    std::vector<std::string> choiceKeys;
    for (const Command::TField& field : plugin.Fields) {
        keys.push_back(field.Name);
        if (field.Type == ft_multiplechoice) {
            keys.push_back(field.Units);
            choiceKeys.push_back(field.Units);
        }
    }
    ASSERT_EQ(choiceKeys, std::vector<std::string>{"Square|Landscape|Portrait"});
    std::sort(keys.begin(), keys.end());

    // Total Commander's codes, which Double Commander maps its languages to: a
    // section under another name is never read.
    std::set<std::string> codes;
    for (const auto& [code, lines] : file)
        codes.insert(code);
    EXPECT_EQ(codes, (std::set<std::string>{"DEU", "FRA", "ESP", "ITA", "POL", "RUS", "UKR", "CZ", "HUN", "DUT", "PTG",
                                            "POR", "CHN", "TW", "JPN"}));
    for (const auto& [code, lines] : file) {
        std::vector<std::string> present;
        std::set<std::string> translations;
        for (const auto& [key, translation] : lines) {
            present.push_back(key);
            EXPECT_FALSE(translation.empty()) << "[" << code << "] " << key << " is empty";
            EXPECT_TRUE(translations.insert(translation).second)
                << "[" << code << "] " << key << ": \"" << translation << "\" is another name's translation too";
            EXPECT_EQ(Platform::Utf16ToUtf8(Platform::Utf8ToUtf16(translation)), translation)
                << "[" << code << "] " << key << " is not valid UTF-8";
            if (std::find(choiceKeys.begin(), choiceKeys.end(), key) != choiceKeys.end()) {
                const std::vector<std::string> choices = Choices(translation);
                EXPECT_EQ(choices.size(), Choices(key).size()) << "[" << code << "] " << key << "=" << translation;
                for (const std::string& choice : choices)
                    EXPECT_FALSE(choice.empty()) << "[" << code << "] " << key << "=" << translation;
            } else {
                // A field's name becomes its column's caption.
                EXPECT_LE(Platform::Utf8ToUtf16(translation).size(), kLongestCaption)
                    << "[" << code << "] " << key << "=" << translation << " is too long for a column caption";
            }
        }
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, keys) << "[" << code << "] does not have exactly the catalogue's names as keys";
    }
}

TEST(Conformance, ManifestColumnsAreTheCatalogueInOrder)
{
    if (!CorpusPresent())
        GTEST_SKIP() << CorpusAbsentMessage();
    const TTable manifest = ParseTable(ReadWhole(kManifest));
    TLine header{"file"};
    for (const TFieldKind& field : kCatalogue)
        header.emplace_back(field.Name);
    EXPECT_EQ(manifest.Header, header);
}

// ---------------------------------------------------------------------------
// Every field of every corpus file, one test per file.

struct TCorpusFile {
    std::string Name;         // empty: the corpus is absent
    std::vector<std::string> Cells;  // by the manifest's columns
};

std::vector<TCorpusFile> CorpusFiles()
{
    if (!CorpusPresent())
        return {TCorpusFile{}};
    std::vector<TCorpusFile> files;
    const TTable manifest = ParseTable(ReadWhole(kManifest));
    for (const TLine& row : manifest.Rows) {
        if (!row.empty() && !row[0].empty())
            files.push_back({row[0], TLine(row.begin() + 1, row.end())});
    }
    return files;
}

// Test listings show the file, not the bytes of the parameter.
void PrintTo(const TCorpusFile& file, std::ostream* out) { *out << (file.Name.empty() ? "(no corpus)" : file.Name); }

class CorpusFile : public testing::TestWithParam<TCorpusFile> {};

TEST_P(CorpusFile, EveryFieldAsTheManifestSays)
{
    const TCorpusFile& file = GetParam();
    if (file.Name.empty())
        GTEST_SKIP() << CorpusAbsentMessage();
    const TPlugin& plugin = Plugin();
    ASSERT_PLUGIN_LOADED(plugin);
    const TTable manifest = ParseTable(ReadWhole(kManifest));
    ASSERT_EQ(file.Cells.size() + 1, manifest.Header.size()) << "manifest line of " << file.Name;

    const std::u16string name = Platform::Utf8ToUtf16(TestSupport::Utf8Of((kCorpus / TestSupport::PathOf(file.Name)).make_preferred()));
    const bool hasSummary =
        std::any_of(file.Cells.begin(), file.Cells.end(), [](const std::string& cell) { return !cell.empty(); });
    for (size_t column = 1; column < manifest.Header.size(); ++column) {
        const std::string& field = manifest.Header[column];
        const auto at = std::find_if(plugin.Fields.begin(), plugin.Fields.end(),
                                     [&field](const Command::TField& f) { return f.Name == field; });
        ASSERT_NE(at, plugin.Fields.end()) << "the plugin has no field " << field;
        const auto index = static_cast<int32_t>(at - plugin.Fields.begin());
        const std::string problem = CheckField(plugin, name, index, TypeOfField(field), file.Cells[column - 1], hasSummary);
        if (!problem.empty())
            ADD_FAILURE() << file.Name << ", field " << field << ": " << problem;
    }
}

std::string TestNameOf(const testing::TestParamInfo<TCorpusFile>& param)
{
    if (param.param.Name.empty())
        return "CorpusAbsent";
    std::string name;
    for (const char c : param.param.Name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Manifest, CorpusFile, testing::ValuesIn(CorpusFiles()), TestNameOf);

}  // namespace
