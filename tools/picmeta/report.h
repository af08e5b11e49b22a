// The three written forms of picmeta's answers: an aligned table for people,
// tab-separated values and JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/picmeta/contenthost.h"

namespace PicmetaTool {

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
// their widest cell; numbers right-aligned.
void WriteTable(std::ostream& out, const TReport& report);

}  // namespace PicmetaTool
