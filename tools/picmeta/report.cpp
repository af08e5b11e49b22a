/*
 * Turns a finished report into text on a stream, either for people or for programs. Cells carry no
 * field name, so each writer matches a row's cells to the fields by position. TSV and JSON go out
 * in a single pass, while the table first measures all its texts and then prints them. The helpers
 * above the writers do the escaping and padding; cell texts arrive already in written form, so
 * numbers are never formatted again here.
 */
#include "tools/picmeta/report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/utf8.h"

namespace PicmetaTool {

namespace {

// A tab or line break inside a cell would break the line structure.
std::string TsvCell(std::string_view text)
{
    std::string cell;
    for (const char c : text) {
        switch (c) {
        case '\t': cell += "\\t"; break;
        case '\n': cell += "\\n"; break;
        case '\r': cell += "\\r"; break;
        default: cell += c;
        }
    }
    return cell;
}

// The result includes its own quotes, so callers add none: a"b comes back as "a\"b".
std::string JsonString(std::string_view text)
{
    // File names need not be valid UTF-8; JSON text must be.
    const std::string valid = Platform::Utf16ToUtf8(Platform::Utf8ToUtf16(text));
    std::string out = "\"";
    for (const char c : valid) {
        // Where char is signed, the bytes of a non-ASCII character are negative and would pass the
        // test for control characters below.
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
    return out + "\"";
}

// Integer, boolean and finite floating texts, such as 42, true or 1e+20, are valid JSON as they
// stand and go out unquoted.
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

// Columns are measured in characters, not bytes.
size_t DisplayWidth(std::string_view text)
{
    // Skips UTF-8 continuation bytes (binary 10xxxxxx), so "é", stored as C3 A9, counts as one.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool RightAligned(const TCell& cell)
{
    return cell.Kind == TCellKind::Integer || cell.Kind == TCellKind::Floating;
}

// Headers align by the field's declared type, since a column may hold empty cells that tell
// nothing about it.
bool NumericField(const TField& field)
{
    return field.Type == ft_numeric_32 || field.Type == ft_numeric_64 || field.Type == ft_numeric_floating;
}

void Pad(std::ostream& out, std::string_view text, size_t width, bool right, bool last)
{
    // The min keeps the unsigned subtraction from wrapping when the text is wider than the column;
    // "abc" in width 5 gets two blanks.
    const std::string padding(width - std::min(width, DisplayWidth(text)), ' ');
    if (right)
        out << padding << text;
    else
        out << text << (last ? "" : padding);  // no blanks at the end of a line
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
        // The separator comes before each item except the first, so no comma trails the last one.
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << JsonString(field.Name) << ", \"type\": " << field.Type
            << ", \"units\": " << JsonString(field.Units) << "}";
    }
    out << "\n  ],\n  \"files\": [";
    for (size_t r = 0; r < report.Rows.size(); ++r) {
        const TRow& row = report.Rows[r];
        out << (r == 0 ? "\n" : ",\n") << "    {\"file\": " << JsonString(row.File) << ", \"values\": {";
        // Stops at the shorter of the two lists, so no cell is written without a name.
        for (size_t i = 0; i < row.Cells.size() && i < report.Fields.size(); ++i)
            out << (i == 0 ? "" : ", ") << JsonString(report.Fields[i].Name) << ": " << JsonValue(row.Cells[i]);
        out << "}}";
    }
    out << "\n  ]\n}\n";
}

void WriteTable(std::ostream& out, const TReport& report)
{
    out << "Plugin: " << report.Plugin << "\nDetect string: " << report.DetectString << "\n\n";

    // Slot 0 is the file column, so field i has its width in slot i + 1.
    std::vector<size_t> widths{DisplayWidth("file")};
    for (const TField& field : report.Fields)
        widths.push_back(DisplayWidth(field.Name));
    for (const TRow& row : report.Rows) {
        widths[0] = std::max(widths[0], DisplayWidth(row.File));
        for (size_t i = 0; i < row.Cells.size() && i + 1 < widths.size(); ++i)
            widths[i + 1] = std::max(widths[i + 1], DisplayWidth(row.Cells[i].Text));
    }

    const std::string gap = "  ";
    const size_t columns = widths.size();
    // Without fields the file column is also the last one and gets no padding.
    Pad(out, "file", widths[0], false, columns == 1);
    for (size_t i = 0; i < report.Fields.size(); ++i) {
        out << gap;
        // With three fields there are four columns, and i = 2 is the last.
        Pad(out, report.Fields[i].Name, widths[i + 1], NumericField(report.Fields[i]), i + 2 == columns);
    }
    out << '\n';
    for (size_t i = 0; i < widths.size(); ++i)
        out << (i == 0 ? "" : gap) << std::string(widths[i], '-');
    out << '\n';
    for (const TRow& row : report.Rows) {
        Pad(out, row.File, widths[0], false, columns == 1);
        for (size_t i = 0; i < row.Cells.size() && i + 1 < columns; ++i) {
            out << gap;
            Pad(out, row.Cells[i].Text, widths[i + 1], RightAligned(row.Cells[i]), i + 2 == columns);
        }
        out << '\n';
    }
}

}  // namespace PicmetaTool
