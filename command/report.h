// The three written forms of picmeta's answers: an aligned table for people,
// tab-separated values and JSON for programs.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "command/contenthost.h"

namespace Command {

struct TRow {
    std::string File;          // as the user named it, or relative to the folder walked
    std::vector<TCell> Cells;  // one per catalogue field
};

struct TReport {
    std::string Plugin;
    std::string DetectString;
    std::vector<TField> Fields;
    std::vector<TRow> Rows;
};

// Header line "file" and the field names, then one line per file; an empty
// cell where the field has no value.
void WriteTsv(std::ostream& out, const TReport& report);

// {"plugin", "detectString", "fields": [{name, type, units}], "files":
// [{"file", "values": {name: value}}]}: numbers as numbers, an empty field as
// null, inf, -inf and nan (which JSON numbers cannot be) as strings.
void WriteJson(std::ostream& out, const TReport& report);

// The plugin and its detect string, then the rows in columns as wide as
// their widest cell (in display width), the file last, as ls -l has it, so
// that a long name cannot crowd the fields out; numbers right-aligned,
// floating values in fixed notation with four decimals, tabs and line breaks
// escaped as in TSV. With maxWidth > 0, a table wider than that shows fewer
// fields, in report order: the five a reader looks for first (Width,
// Height, Bit Depth, Format, Compression; for a catalogue without them, its
// first five) while they fit on their own, however long the names, then the
// others, picmeta's in an order of use, while the longest name fits beside
// them too. The names of the fields left out are returned.
std::vector<std::string> WriteTable(std::ostream& out, const TReport& report, size_t maxWidth = 0);

// The columns a text takes in a terminal: East Asian wide and fullwidth
// characters two, combining marks and zero-width characters none, every
// other character (a byte that is no valid UTF-8 too) one.
size_t DisplayWidth(std::string_view utf8);

// A cell as the table shows it: a floating value in fixed notation with four
// decimals ("0.0006", not "6e-04"; inf and nan as they are), other values as
// written.
std::string TableText(const TCell& cell);

// The note on stderr that names the fields a narrow terminal left out, in
// lines that fit within 80 columns: the terminal it warns about may be that
// narrow.
std::string LeftOutNote(const std::vector<std::string>& leftOut);

}  // namespace Command
