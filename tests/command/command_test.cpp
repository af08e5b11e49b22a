// The picmeta command's parts that need no plugin: its arguments, the choice
// of fields by name, the answers decoded into cells, and the table's widths,
// numbers and narrowing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fieldtables.h"
#include "command/contenthost.h"
#include "command/options.h"
#include "command/report.h"

namespace {

using namespace Command;
using namespace std::string_view_literals;
using TestSupport::LinesOf;

// ---------------------------------------------------------------------------
// Arguments

struct TArgumentCase {
    std::vector<std::string> Arguments;
    bool Valid;
    const char* ErrorPart;  // in the message of an invalid use
};

class ParseArgumentsTest : public ::testing::TestWithParam<TArgumentCase> {};

TEST_P(ParseArgumentsTest, AcceptsOrExplains)
{
    const TArgumentCase& c = GetParam();
    TOptions options;
    std::string error;
    EXPECT_EQ(ParseArguments(c.Arguments, options, error), c.Valid) << error;
    if (!c.Valid) {
        EXPECT_NE(error.find(c.ErrorPart), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseArgumentsTest,
                         ::testing::Values(
                             // Two output forms contradict each other, in either order.
                             TArgumentCase{{"--tsv", "--json"}, false, "--tsv and --json"},
                             TArgumentCase{{"--json", "x.tif", "--tsv"}, false, "--json and --tsv"},
                             // Saying the same twice is no contradiction.
                             TArgumentCase{{"--tsv", "--tsv"}, true, ""},
                             TArgumentCase{{"--fields"}, false, "--fields needs"},
                             TArgumentCase{{"--fields", " "}, false, "--fields needs"},
                             TArgumentCase{{"--fields", "Width", "--fields", "Height"}, false, "twice"},
                             TArgumentCase{{"--plugin"}, false, "--plugin needs"},
                             TArgumentCase{{"--width"}, false, "unknown option --width"},
                             TArgumentCase{{"--version"}, true, ""},
                             // Double Commander's setup makes no report.
                             TArgumentCase{{"--setup-doublecmd", "--config-dir", "d"}, true, ""},
                             TArgumentCase{{"--remove-doublecmd", "--plugin", "p.wdx"}, true, ""},
                             TArgumentCase{{"--setup-doublecmd", "--remove-doublecmd"}, false, "contradict"},
                             TArgumentCase{{"--setup-doublecmd", "--tsv"}, false, "takes no --tsv"},
                             TArgumentCase{{"--remove-doublecmd", "--skip-empty"}, false, "takes no --skip-empty"},
                             TArgumentCase{{"--setup-doublecmd", "x.tif"}, false, "takes no names (x.tif)"},
                             TArgumentCase{{"--setup-doublecmd", "--config-dir"}, false, "--config-dir needs"},
                             TArgumentCase{{"--setup-doublecmd", "--config-dir=d"}, true, ""},
                             TArgumentCase{{"--setup-doublecmd", "--config-dir="}, false, "--config-dir needs"},
                             TArgumentCase{{"--config-dir", "d", "x.tif"}, false, "goes with --setup-doublecmd"},
                             TArgumentCase{{"--skip-empty", "--tsv", "x.tif"}, true, ""}));

TEST(LeftOutNote, NamesEveryFieldLeftOutInLinesOfAtMost80Columns)
{
    const std::vector<std::string> leftOut = {"Frames",     "DpiX",         "DpiY",   "Orientation", "Color",
                                              "Pixels",     "MegaPixels",   "Aspect Ratio", "MP Str", "AR Str"};
    const std::string note = LeftOutNote(leftOut);
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note.back(), '\n');
    std::string named;
    size_t lines = 0;
    for (size_t start = 0; start < note.size(); ++lines) {
        const size_t end = note.find('\n', start);
        const std::string line = note.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        if (lines > 0)
            named += line;
        start = end + 1;
    }
    EXPECT_GE(lines, 2u) << note;
    for (const std::string& field : leftOut)
        EXPECT_NE(named.find(" " + field), std::string::npos) << field << " not named in\n" << note;
}

TEST(ParseArguments, NamesAfterTheDoubleDashAreNamesEvenWithADash)
{
    TOptions options;
    std::string error;
    ASSERT_TRUE(ParseArguments({"--json", "--", "--tsv", "-"}, options, error)) << error;
    EXPECT_EQ(options.Format, TFormat::Json);
    EXPECT_EQ(options.Names, (std::vector<std::string>{"--tsv", "-"}));
}

// ---------------------------------------------------------------------------
// Fields by name

const std::vector<TField> kCatalogue = {
    {"Width", "", 1}, {"Height", "", 1}, {"Bit Depth", "", 1}, {"Format", "", 8}, {"MegaPixels", "", 3},
};

struct TFieldsCase {
    const char* List;
    std::vector<size_t> Chosen;  // empty: an error
};

class ChooseFieldsTest : public ::testing::TestWithParam<TFieldsCase> {};

TEST_P(ChooseFieldsTest, NamesInTheOrderGivenAnyCase)
{
    const TFieldsCase& c = GetParam();
    std::vector<size_t> chosen;
    std::string error;
    const bool found = ChooseFields(kCatalogue, c.List, chosen, error);
    if (c.Chosen.empty()) {
        ASSERT_FALSE(found);
        // The message lists every valid name.
        EXPECT_NE(error.find("Width, Height, Bit Depth, Format, MegaPixels"), std::string::npos) << error;
    } else {
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(chosen, c.Chosen);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseFieldsTest,
                         ::testing::Values(TFieldsCase{"Width,Height,Format", {0, 1, 3}},
                                           TFieldsCase{"format,WIDTH", {3, 0}},
                                           TFieldsCase{"bit depth, megapixels", {2, 4}},
                                           TFieldsCase{"Height,Height", {1, 1}},
                                           TFieldsCase{"Widht", {}},
                                           TFieldsCase{"Width,,Height", {}},
                                           TFieldsCase{"Width,", {}},
                                           TFieldsCase{"BitDepth", {}}));

// ---------------------------------------------------------------------------
// Display width

struct TWidthCase {
    const char* Text;
    size_t Width;
};

class DisplayWidthTest : public ::testing::TestWithParam<TWidthCase> {};

TEST_P(DisplayWidthTest, CountsTerminalColumns)
{
    EXPECT_EQ(DisplayWidth(GetParam().Text), GetParam().Width) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayWidthTest,
                         ::testing::Values(TWidthCase{"abc.tif", 7},
                                           TWidthCase{"\xC3\xA9t\xC3\xA9", 3},               // été: two bytes each, one column
                                           TWidthCase{"\xE6\x97\xA5\xE6\x9C\xAC", 4},        // 日本: CJK, wide
                                           TWidthCase{"\xED\x95\x9C", 2},                    // 한: Hangul syllable
                                           TWidthCase{"\xE3\x81\x8B\xE3\x82\xAB", 4},        // かカ: kana
                                           TWidthCase{"\xEF\xBC\xA1", 2},                    // Ａ: fullwidth form
                                           TWidthCase{"\xEF\xBD\xB6", 1},                    // ｶ: halfwidth katakana
                                           TWidthCase{"e\xCC\x81", 1},                       // e and a combining accent
                                           TWidthCase{"\xF0\x9F\x98\x80", 2},                // 😀: outside the BMP, wide
                                           TWidthCase{"\xF0\xA0\x80\x80", 2},                // U+20000: ideograph plane
                                           TWidthCase{"\xF0\x9D\x90\x80", 1},                // U+1D400: outside the BMP, narrow
                                           TWidthCase{"a\xFF" "b", 3}));                     // a malformed byte: one column

// ---------------------------------------------------------------------------
// Answers decoded into cells

// A value as the plugin writes it: the number's bytes in the host's order.
template <typename T>
std::vector<unsigned char> BytesOf(T value)
{
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<unsigned char> UnitsOf(std::u16string_view units)
{
    std::vector<unsigned char> bytes;
    for (const char16_t unit : units) {
        const std::vector<unsigned char> b = BytesOf(unit);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

struct TAnswerCase {
    const char* Name;
    int32_t Code;
    std::vector<unsigned char> Buffer;
    TCellKind Kind;
    const char* Text;
    bool Unterminated;
};

void PrintTo(const TAnswerCase& c, std::ostream* out) { *out << c.Name; }

class CellFromAnswerTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(CellFromAnswerTest, GivesTheWrittenForm)
{
    const TAnswerCase& c = GetParam();
    const TCell cell = CellFromAnswer(c.Code, c.Buffer.data(), c.Buffer.size());
    EXPECT_EQ(cell.Kind, c.Kind);
    EXPECT_EQ(cell.Text, c.Text);
    EXPECT_EQ(cell.Unterminated, c.Unterminated);
}

const std::vector<unsigned char> kAbc{'a', 'b', 'c', 0, 'x', 'y', 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, CellFromAnswerTest,
    ::testing::Values(
        TAnswerCase{"int32", ft_numeric_32, BytesOf(int32_t{-640}), TCellKind::Integer, "-640", false},
        TAnswerCase{"int64", ft_numeric_64, BytesOf(int64_t{17915904000000}), TCellKind::Integer, "17915904000000",
                    false},
        TAnswerCase{"int64_in_too_small_a_buffer", ft_numeric_64, BytesOf(int32_t{7}), TCellKind::Integer, "0", false},
        TAnswerCase{"double_shortest", ft_numeric_floating, BytesOf(2.0 / 3.0), TCellKind::Floating,
                    "0.6666666666666666", false},
        TAnswerCase{"double_infinite", ft_numeric_floating, BytesOf(-HUGE_VAL), TCellKind::Floating, "-inf", false},
        TAnswerCase{"double_nan_with_its_sign_bit", ft_numeric_floating, BytesOf(-std::nan("")), TCellKind::Floating,
                    "nan", false},
        TAnswerCase{"boolean_false", ft_boolean, BytesOf(int32_t{0}), TCellKind::Boolean, "false", false},
        TAnswerCase{"boolean_true", ft_boolean, BytesOf(int32_t{2}), TCellKind::Boolean, "true", false},
        TAnswerCase{"text_to_its_zero", ft_string, kAbc, TCellKind::Text, "abc", false},
        TAnswerCase{"choice_to_its_zero", ft_multiplechoice, kAbc, TCellKind::Text, "abc", false},
        TAnswerCase{"text_filling_the_buffer", ft_string, {'a', 'b', 'c'}, TCellKind::Text, "abc", true},
        TAnswerCase{"utf16_to_its_zero", ft_stringw, UnitsOf(u"Gr\u00FCn\0x"sv), TCellKind::Text, "Gr\xC3\xBCn", false},
        TAnswerCase{"utf16_filling_the_buffer", ft_stringw, UnitsOf(u"ab"sv), TCellKind::Text, "ab", true},
        // An odd last byte holds no whole unit.
        TAnswerCase{"utf16_and_half_a_unit", ft_stringw, {'a', 0, 'b'}, TCellKind::Text, "a", true},
        TAnswerCase{"empty_field", ft_fieldempty, kAbc, TCellKind::Empty, "", false},
        // Dates, times and full text are not shown.
        TAnswerCase{"a_date", 10, kAbc, TCellKind::Empty, "", false}),
    [](const ::testing::TestParamInfo<TAnswerCase>& param) { return std::string(param.param.Name); });

// ---------------------------------------------------------------------------
// Numbers in the table

struct TNumberCase {
    TCellKind Kind;
    const char* Written;  // as --tsv writes it
    const char* Shown;    // as the table shows it
};

class TableTextTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(TableTextTest, FloatingValuesInFixedNotation)
{
    const TNumberCase& c = GetParam();
    EXPECT_EQ(TableText({c.Kind, c.Written}), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableTextTest,
                         ::testing::Values(TNumberCase{TCellKind::Floating, "6e-04", "0.0006"},
                                           TNumberCase{TCellKind::Floating, "0.0192", "0.0192"},
                                           TNumberCase{TCellKind::Floating, "0.6666666666666666", "0.6667"},
                                           TNumberCase{TCellKind::Floating, "17.915904", "17.9159"},
                                           TNumberCase{TCellKind::Floating, "1", "1.0000"},
                                           TNumberCase{TCellKind::Floating, "1.2e+21", "1200000000000000000000.0000"},
                                           TNumberCase{TCellKind::Floating, "inf", "inf"},
                                           TNumberCase{TCellKind::Floating, "-inf", "-inf"},
                                           TNumberCase{TCellKind::Floating, "nan", "nan"},
                                           // Other kinds are shown as written.
                                           TNumberCase{TCellKind::Integer, "17915904", "17915904"},
                                           TNumberCase{TCellKind::Text, "1.3333333333333333", "1.3333333333333333"}));

// ---------------------------------------------------------------------------
// The table

TReport SmallReport()
{
    TReport report{"plugin.wdx", "EXT=\"TIF\"", {{"Width", "", 1}, {"Format", "", 8}, {"MegaPixels", "", 3}}, {}};
    // 日本語の画像.tif, and 日本 as a text value
    report.Rows.push_back({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F.tif",
                           {{TCellKind::Integer, "640"}, {TCellKind::Text, "\xE6\x97\xA5\xE6\x9C\xAC"},
                            {TCellKind::Floating, "6e-04"}}});
    report.Rows.push_back({"tab\there.tif", {{TCellKind::Integer, "10000"}, {TCellKind::Text, "BIG TIFF"},
                                             {TCellKind::Floating, "12"}}});
    report.Rows.push_back({"line\nbreak.bmp", {{}, {}, {}}});
    return report;
}

TEST(WriteTable, ColumnsLineUpByDisplayWidthWithTheNamesLastAndEscaped)
{
    std::ostringstream out;
    EXPECT_TRUE(WriteTable(out, SmallReport()).empty());
    const std::vector<std::string> lines = LinesOf(out.str());
    ASSERT_EQ(lines.size(), 3u + 2u + 3u) << out.str();
    EXPECT_EQ(lines[3], "Width  Format    MegaPixels  file");
    // The widest name, 日本語の画像.tif, takes 16 columns in 22 bytes.
    EXPECT_EQ(lines[4], "-----  --------  ----------  ----------------");
    // 日本 takes 4 columns in 6 bytes: padded by columns, not bytes.
    EXPECT_EQ(lines[5], "  640  \xE6\x97\xA5\xE6\x9C\xAC          0.0006  "
                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x94\xBB\xE5\x83\x8F.tif");
    EXPECT_EQ(lines[6], "10000  BIG TIFF     12.0000  tab\\there.tif");
    // A row of empty cells still has its name under the file column.
    EXPECT_EQ(lines[7], std::string(29, ' ') + "line\\nbreak.bmp");
}

// Nine fields in catalogue order, of which five are the common ones that a
// reader looks for first, and one the command does not know.
TReport WideReport(const std::string& name)
{
    TReport report{"plugin.wdx", "", {}, {}};
    for (const char* field :
         {"Width", "Height", "Bit Depth", "Frames", "Format", "Color", "Compression", "Pixels", "Extra"})
        report.Fields.push_back({field, "", 8});
    TRow row{name, {}};
    for (const char* value : {"640", "480", "24", "1", "TIFF", "RGB", "LZW", "307200", "x"})
        row.Cells.push_back({TCellKind::Text, value});
    report.Rows.push_back(row);
    report.Rows.push_back({"a.tif", std::vector<TCell>(row.Cells.size())});
    return report;
}

struct TNarrowCase {
    size_t NameLength;
    size_t Width;
    std::vector<std::string> LeftOut;
};

void PrintTo(const TNarrowCase& c, std::ostream* os) { *os << "name of " << c.NameLength << ", width " << c.Width; }

class NarrowTableTest : public ::testing::TestWithParam<TNarrowCase> {};

// The common fields show while they fit on their own, however long the
// name after them; the others by their use, while the name fits too. The
// fields shown keep the catalogue's order.
TEST_P(NarrowTableTest, KeepsTheCommonFieldsFirstAndNamesTheOthers)
{
    const TNarrowCase& c = GetParam();
    const TReport report = WideReport(std::string(c.NameLength, 'n'));
    std::ostringstream out;
    EXPECT_EQ(WriteTable(out, report, c.Width), c.LeftOut);
    const std::vector<std::string> lines = LinesOf(out.str());
    ASSERT_EQ(lines.size(), 3u + 2u + 2u) << out.str();
    std::string header;
    for (const TField& field : report.Fields) {
        if (std::find(c.LeftOut.begin(), c.LeftOut.end(), field.Name) == c.LeftOut.end())
            header += field.Name + "  ";
    }
    EXPECT_EQ(lines[3], header + "file");
    // Beyond the common fields, a field shows only where every line fits.
    if (c.Width > 0 && report.Fields.size() - c.LeftOut.size() > 5) {
        for (size_t i = 3; i < lines.size(); ++i)
            EXPECT_LE(DisplayWidth(lines[i]), c.Width) << lines[i];
    }
}

// Field widths: Width 5, Height 6, Bit Depth 9, Frames 6, Format 6, Color 5,
// Compression 11, Pixels 6, Extra 5; two columns between. The five common
// ones take 45 columns, then the name; Color, Frames, Pixels, Extra follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowTableTest,
    ::testing::Values(TNarrowCase{200, 0, {}},
                      TNarrowCase{200, 45, {"Frames", "Color", "Pixels", "Extra"}},
                      TNarrowCase{200, 80, {"Frames", "Color", "Pixels", "Extra"}},
                      TNarrowCase{57, 80, {"Frames", "Color", "Pixels", "Extra"}},
                      TNarrowCase{200, 44, {"Frames", "Color", "Compression", "Pixels", "Extra"}},
                      TNarrowCase{200, 32, {"Frames", "Color", "Compression", "Pixels", "Extra"}},
                      TNarrowCase{200, 31, {"Frames", "Format", "Color", "Compression", "Pixels", "Extra"}},
                      TNarrowCase{200, 5,
                                  {"Height", "Bit Depth", "Frames", "Format", "Color", "Compression", "Pixels",
                                   "Extra"}},
                      TNarrowCase{200, 4,
                                  {"Width", "Height", "Bit Depth", "Frames", "Format", "Color", "Compression",
                                   "Pixels", "Extra"}},
                      // With the name: Color needs 45 + 2 + 5 + 2 + 60 = 114, then Frames 122, Pixels 130.
                      TNarrowCase{60, 113, {"Frames", "Color", "Pixels", "Extra"}},
                      TNarrowCase{60, 114, {"Frames", "Pixels", "Extra"}},
                      TNarrowCase{60, 122, {"Pixels", "Extra"}},
                      TNarrowCase{60, 130, {"Extra"}},
                      TNarrowCase{60, 137, {}},
                      // Short names leave room for more at 80 columns.
                      TNarrowCase{10, 80, {"Extra"}}));

}  // namespace

// A real line break and a backslash followed by n are two names; written
// out, each has one form, so that the escaping can be undone.
TEST(WrittenNames, EveryNameHasOneWrittenForm)
{
    TReport report{"plugin.wdx", "", {{"Width", "", 1}}, {}};
    for (const char* name : {"new\nline.tif", "new\\nline.tif", "tab\there.tif", "tab\\there.tif", "back\\slash\\"})
        report.Rows.push_back({name, {{TCellKind::Integer, "1"}}});
    std::ostringstream tsv;
    WriteTsv(tsv, report);
    const std::vector<std::string> lines = LinesOf(tsv.str());
    ASSERT_EQ(lines.size(), 6u) << tsv.str();
    EXPECT_EQ(lines[1], "new\\nline.tif\t1");
    EXPECT_EQ(lines[2], "new\\\\nline.tif\t1");
    EXPECT_EQ(lines[3], "tab\\there.tif\t1");
    EXPECT_EQ(lines[4], "tab\\\\there.tif\t1");
    EXPECT_EQ(lines[5], "back\\\\slash\\\\\t1");
    std::ostringstream table;
    WriteTable(table, report);
    const std::string text = table.str();
    EXPECT_NE(text.find("  new\\nline.tif\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  new\\\\nline.tif\n"), std::string::npos) << text;
}

// In JSON, a name that is not UTF-8 keeps its bytes as \udc80 to \udcff,
// which no UTF-8 name gives: told apart from any other name, and undone.
TEST(WrittenNames, JsonWritesBytesThatAreNotUtf8AsLoneSurrogates)
{
    const struct {
        const char* Name;
        const char* Written;
    } cases[] = {
        {"bad\xFF\xFE.tif", R"("bad\udcff\udcfe.tif")"},
        // été in UTF-8, then é in Latin-1
        {"\xC3\xA9t\xC3\xA9\xE9.tif", "\"\xC3\xA9t\xC3\xA9\\udce9.tif\""},
        // U+FFFD itself is a character
        {"\xEF\xBF\xBD.tif", "\"\xEF\xBF\xBD.tif\""},
        // a byte after a surrogate pair; a sequence cut short
        {"\xF0\x9F\x98\x80\x80\xF0\x9F.tif", "\"\xF0\x9F\x98\x80\\udc80\\udcf0\\udc9f.tif\""},
        // U+DCFF written in UTF-8 is three such bytes
        {"\xED\xB3\xBF.tif", R"("\udced\udcb3\udcbf.tif")"},
        // JSON's own escapes beside one
        {"q\"\\\x01\xC0.tif", R"("q\"\\\u0001\udcc0.tif")"},
    };
    TReport report{"plugin.wdx", "", {{"Width", "", 1}}, {}};
    for (const auto& c : cases)
        report.Rows.push_back({c.Name, {{TCellKind::Integer, "1"}}});
    std::ostringstream json;
    WriteJson(json, report);
    for (const auto& c : cases) {
        EXPECT_NE(json.str().find(std::string("{\"file\": ") + c.Written + ", \"values\": {\"Width\": 1}}"),
                  std::string::npos)
            << c.Written << "\n" << json.str();
    }
}
