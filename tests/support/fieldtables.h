// What the conformance tests and the command's tests share: the catalogue
// as the host interface defines it, tab-separated tables (manifest.tsv and
// the command's --tsv output), the sample corpus beside the checkout and the
// bundled samples, and the comparison of floating cells.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plugin/contentplugin.h"
#include "tests/support/systemfiles.h"

namespace TestSupport {

// ---------------------------------------------------------------------------
// What the fields are, as the host interface defines them.

struct TFieldKind {
    const char* Name;
    int32_t Type;
};

// The catalogue in index order.
inline constexpr TFieldKind kCatalogue[] = {
    {"Width", ContentPlugin::ft_numeric_32},        {"Height", ContentPlugin::ft_numeric_32},        {"Bit Depth", ContentPlugin::ft_numeric_32},
    {"Frames", ContentPlugin::ft_numeric_32},       {"DpiX", ContentPlugin::ft_numeric_32},          {"DpiY", ContentPlugin::ft_numeric_32},
    {"Format", ContentPlugin::ft_stringw},          {"Orientation", ContentPlugin::ft_multiplechoice}, {"Color", ContentPlugin::ft_stringw},
    {"Pixels", ContentPlugin::ft_numeric_64},       {"MegaPixels", ContentPlugin::ft_numeric_floating}, {"Aspect Ratio", ContentPlugin::ft_numeric_floating},
    {"MP Str", ContentPlugin::ft_string},           {"AR Str", ContentPlugin::ft_string},            {"Compression", ContentPlugin::ft_string},
};
inline constexpr size_t kFieldCount = std::size(kCatalogue);

inline int32_t TypeOfField(std::string_view name)
{
    for (const TFieldKind& field : kCatalogue) {
        if (name == field.Name)
            return field.Type;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tab-separated tables: manifest.tsv and the command's --tsv output.

using TLine = std::vector<std::string>;

inline TLine SplitTabs(const std::string& line)
{
    TLine cells;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        cells.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    cells.push_back(line.substr(start));
    return cells;
}

struct TTable {
    TLine Header;
    std::vector<TLine> Rows;
};

// A text's lines, without their line breaks.
inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline TTable ParseTable(const std::string& text)
{
    TTable table;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first)
            table.Header = SplitTabs(line);
        else
            table.Rows.push_back(SplitTabs(line));
        first = false;
    }
    return table;
}

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Absolute, so that names made from it are full names on every system
// (under Wine, "Z:\\..." for a folder of the host's).
inline const std::filesystem::path kCorpus = std::filesystem::absolute(PathOf(PICMETA_CORPUS_DIR)).lexically_normal().make_preferred();
inline const std::filesystem::path kManifest = kCorpus / "manifest.tsv";
// The samples bundled with the sources: samples/ at the top of the tree.
inline const std::filesystem::path kSamples =
    std::filesystem::absolute(std::filesystem::path(__FILE__)).lexically_normal().make_preferred().parent_path().parent_path().parent_path() /
    "samples";

inline bool CorpusPresent()
{
    std::error_code ec;
    return std::filesystem::is_regular_file(kManifest, ec);
}

inline std::string CorpusAbsentMessage()
{
    return "no corpus at " + Utf8Of(kCorpus) + " (manifest.tsv missing): the conformance check against it is skipped";
}

// A floating cell in shortest round-trip form, or inf, -inf, nan.
inline bool ParseDouble(const std::string& text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

inline bool ParseInteger(const std::string& text, int64_t& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Two floating cells agree as numbers: NaN with NaN, otherwise exactly,
// since both are round-trip forms of a double.
inline bool SameFloating(const std::string& expected, const std::string& actual)
{
    double want = 0;
    double got = 0;
    if (!ParseDouble(expected, want) || !ParseDouble(actual, got))
        return false;
    return std::isnan(want) ? std::isnan(got) : want == got;
}

}  // namespace TestSupport
