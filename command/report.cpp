#include "command/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/utf8.h"

namespace Command {

namespace {

// A tab or line break inside a cell would break the line structure; the
// backslash is escaped too, so that a name's written form can be undone.
std::string TsvCell(std::string_view text)
{
    std::string cell;
    for (const char c : text) {
        switch (c) {
        case '\\': cell += "\\\\"; break;
        case '\t': cell += "\\t"; break;
        case '\n': cell += "\\n"; break;
        case '\r': cell += "\\r"; break;
        default: cell += c;
        }
    }
    return cell;
}

// Characters of valid UTF-8 text, with the quote, the backslash and the
// control characters escaped as JSON wants them.
void AppendJsonText(std::string& out, std::string_view utf8)
{
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
}

std::string JsonString(std::string_view text)
{
    // JSON text must be UTF-8, and a name need not be. A byte that is not
    // part of UTF-8, 0x80 to 0xFF, is written as the lone surrogate that
    // carries it, \udc80 to \udcff: no UTF-8 text gives one, so such a name
    // is told apart, and undone as Python's surrogateescape does.
    const std::u16string units = Platform::FileNameToUtf16(text);
    std::string out = "\"";
    std::u16string plain;  // the characters since the last such byte
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            plain += unit;  // a pair's high half; its low half follows
            plain += units[++i];
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            AppendJsonText(out, Platform::Utf16ToUtf8(plain));
            plain.clear();
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        } else {
            plain += unit;
        }
    }
    AppendJsonText(out, Platform::Utf16ToUtf8(plain));
    return out + "\"";
}

std::string JsonValue(const TCell& cell)
{
    switch (cell.Kind) {
    case TCellKind::Empty: return "null";
    case TCellKind::Integer:
    case TCellKind::Boolean: return cell.Text;
    case TCellKind::Floating:
        return cell.Text == "inf" || cell.Text == "-inf" || cell.Text == "nan" ? JsonString(cell.Text) : cell.Text;
    case TCellKind::Text: return JsonString(cell.Text);
    }
    return "null";
}

struct TRange {
    char32_t First;
    char32_t Last;
};

// Characters that terminals show in two columns: the East Asian Wide and
// Fullwidth ranges (Hangul Jamo, CJK, kana, Hangul syllables, fullwidth
// forms, the wide emoji blocks, the supplementary ideograph planes).
constexpr TRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Characters that take no column of their own: combining marks, zero-width
// spaces and joiners, variation selectors.
constexpr TRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool InRanges(const TRange (&ranges)[N], char32_t c)
{
    // Sorted and disjoint: the first range ending at or after c decides.
    const auto* found =
        std::lower_bound(std::begin(ranges), std::end(ranges), c, [](const TRange& r, char32_t x) { return r.Last < x; });
    return found != std::end(ranges) && found->First <= c;
}

size_t CharacterWidth(char32_t c)
{
    if (InRanges(kZeroWidth, c))
        return 0;
    return InRanges(kWide, c) ? 2 : 1;
}

bool RightAligned(const TCell& cell)
{
    return cell.Kind == TCellKind::Integer || cell.Kind == TCellKind::Floating;
}

bool NumericField(const TField& field)
{
    return field.Type == ft_numeric_32 || field.Type == ft_numeric_64 || field.Type == ft_numeric_floating;
}

void Pad(std::string& line, std::string_view text, size_t width, bool right)
{
    const std::string padding(width - std::min(width, DisplayWidth(text)), ' ');
    line += right ? padding + std::string(text) : std::string(text) + padding;
}

// No blanks at the end of a line.
void WriteLine(std::ostream& out, std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
}

// The fields a reader looks for first, kept longest on a narrow terminal;
// other fields come after them, in report order.
constexpr std::string_view kFieldPriority[] = {"Width", "Height", "Bit Depth", "Format", "Compression",
                                               "Color", "Frames", "MegaPixels", "DpiX", "DpiY",
                                               "Orientation", "Aspect Ratio", "Pixels", "MP Str", "AR Str"};
// So many of the first fields in that order show whenever they fit the
// width on their own: the names come last, so a long one only runs past the
// edge. The others show only where the longest name fits beside them too.
constexpr size_t kSteadyFields = 5;

// Which fields a table of maxWidth columns shows (all for maxWidth 0): in
// order of priority, each while it fits.
std::vector<bool> ChooseColumns(const std::vector<TField>& fields, const std::vector<size_t>& widths, size_t nameWidth,
                                size_t gap, size_t maxWidth)
{
    std::vector<bool> chosen(fields.size(), maxWidth == 0);
    if (maxWidth == 0)
        return chosen;
    const auto rank = [&fields](size_t i) {
        const auto* found = std::find(std::begin(kFieldPriority), std::end(kFieldPriority), fields[i].Name);
        return found != std::end(kFieldPriority) ? static_cast<size_t>(found - std::begin(kFieldPriority))
                                                 : std::size(kFieldPriority) + i;
    };
    std::vector<size_t> order(fields.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&rank](size_t a, size_t b) { return rank(a) < rank(b); });
    size_t used = 0;  // the chosen fields' columns, each with the gap after it
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t line = used + widths[order[k]];
        if ((k < kSteadyFields ? line : line + gap + nameWidth) > maxWidth)
            break;
        used = line + gap;
        chosen[order[k]] = true;
    }
    return chosen;
}

}  // namespace

void WriteTsv(std::ostream& out, const TReport& report)
{
    out << "file";
    for (const TField& field : report.Fields)
        out << '\t' << TsvCell(field.Name);
    out << '\n';
    for (const TRow& row : report.Rows) {
        out << TsvCell(row.File);
        for (const TCell& cell : row.Cells)
            out << '\t' << TsvCell(cell.Text);
        out << '\n';
    }
}

void WriteJson(std::ostream& out, const TReport& report)
{
    out << "{\n  \"plugin\": " << JsonString(report.Plugin) << ",\n  \"detectString\": "
        << JsonString(report.DetectString) << ",\n  \"fields\": [";
    for (size_t i = 0; i < report.Fields.size(); ++i) {
        const TField& field = report.Fields[i];
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << JsonString(field.Name) << ", \"type\": " << field.Type
            << ", \"units\": " << JsonString(field.Units) << "}";
    }
    out << "\n  ],\n  \"files\": [";
    for (size_t r = 0; r < report.Rows.size(); ++r) {
        const TRow& row = report.Rows[r];
        out << (r == 0 ? "\n" : ",\n") << "    {\"file\": " << JsonString(row.File) << ", \"values\": {";
        for (size_t i = 0; i < row.Cells.size() && i < report.Fields.size(); ++i)
            out << (i == 0 ? "" : ", ") << JsonString(report.Fields[i].Name) << ": " << JsonValue(row.Cells[i]);
        out << "}}";
    }
    out << "\n  ]\n}\n";
}

size_t DisplayWidth(std::string_view utf8)
{
    // Malformed bytes come back as U+FFFD, one column each, as terminals show them.
    const std::u16string text = Platform::Utf8ToUtf16(utf8);
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        width += CharacterWidth(c);
    }
    return width;
}

std::string TableText(const TCell& cell)
{
    if (cell.Kind != TCellKind::Floating)
        return cell.Text;
    double value = 0;
    const auto parsed = std::from_chars(cell.Text.data(), cell.Text.data() + cell.Text.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value))
        return cell.Text;
    std::array<char, 400> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 4);
    return std::string(text.data(), written.ptr);
}

std::vector<std::string> WriteTable(std::ostream& out, const TReport& report, size_t maxWidth)
{
    out << "Plugin: " << report.Plugin << "\nDetect string: " << report.DetectString << "\n\n";

    // What each field's column shows, and its width; the same for the names.
    std::vector<std::vector<std::string>> shown(report.Rows.size());
    std::vector<size_t> widths;
    for (const TField& field : report.Fields)
        widths.push_back(DisplayWidth(TsvCell(field.Name)));
    std::vector<std::string> names;
    size_t nameWidth = DisplayWidth("file");
    for (size_t r = 0; r < report.Rows.size(); ++r) {
        const TRow& row = report.Rows[r];
        for (size_t i = 0; i < row.Cells.size() && i < report.Fields.size(); ++i) {
            shown[r].push_back(TsvCell(TableText(row.Cells[i])));
            widths[i] = std::max(widths[i], DisplayWidth(shown[r][i]));
        }
        names.push_back(TsvCell(row.File));
        nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
    }

    const std::string gap = "  ";
    const std::vector<bool> chosen = ChooseColumns(report.Fields, widths, nameWidth, gap.size(), maxWidth);
    std::vector<std::string> leftOut;
    size_t fieldsWidth = 0;  // the chosen fields' columns, each with the gap after it
    for (size_t i = 0; i < report.Fields.size(); ++i) {
        if (chosen[i])
            fieldsWidth += widths[i] + gap.size();
        else
            leftOut.push_back(report.Fields[i].Name);
    }
    // The file column's rule is no longer than the line has room for.
    size_t fileRule = nameWidth;
    if (maxWidth > 0)
        fileRule = std::min(nameWidth, std::max(DisplayWidth("file"), maxWidth - std::min(maxWidth, fieldsWidth)));

    std::string line;
    for (size_t i = 0; i < report.Fields.size(); ++i) {
        if (chosen[i]) {
            Pad(line, TsvCell(report.Fields[i].Name), widths[i], NumericField(report.Fields[i]));
            line += gap;
        }
    }
    WriteLine(out, line + "file");
    line.clear();
    for (size_t i = 0; i < report.Fields.size(); ++i) {
        if (chosen[i])
            line += std::string(widths[i], '-') + gap;
    }
    WriteLine(out, line + std::string(fileRule, '-'));
    for (size_t r = 0; r < report.Rows.size(); ++r) {
        line.clear();
        for (size_t i = 0; i < report.Fields.size(); ++i) {
            if (!chosen[i])
                continue;
            const bool right = i < report.Rows[r].Cells.size() && RightAligned(report.Rows[r].Cells[i]);
            Pad(line, i < shown[r].size() ? std::string_view(shown[r][i]) : std::string_view(), widths[i], right);
            line += gap;
        }
        WriteLine(out, line + names[r]);
    }
    return leftOut;
}

std::string LeftOutNote(const std::vector<std::string>& leftOut)
{
    std::string note = "picmeta: too narrow a terminal for all fields (--fields, --tsv show them);\n";
    std::string line = "  left out:";
    for (size_t i = 0; i < leftOut.size(); ++i) {
        const std::string item = " " + leftOut[i] + (i + 1 < leftOut.size() ? "," : "");
        if (line.size() + item.size() > 80) {
            note += line + "\n";
            line = " ";
        }
        line += item;
    }
    return note + line + "\n";
}

}  // namespace Command
