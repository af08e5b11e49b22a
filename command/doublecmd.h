// Double Commander set up for a content plugin in one step: the plugin
// registered, a column set of its fields and a tooltip in doublecmd.xml,
// and taken out again. The document's changes are plain functions of its
// text; the folder, the backup and the running program are dealt with by
// SetUpDoubleCommander and RemoveFromDoubleCommander.
#pragma once

#include <string>
#include <vector>

#include "command/contenthost.h"

namespace Command {

struct TDcColumn {
    std::string Title;
    std::string FuncString;  // [Plugin(picmeta).Width{}]
    int Width = 0;
    bool RightAligned = false;
};

// What setup adds, all under the plugin's name: the plugin entry, a column
// set of the same name, a tooltip file type of the same name.
struct TDcEntries {
    std::string Name;  // the plugin file's name without its extension, as Add gives it
    std::string PluginPath;
    std::string DetectString;
    std::vector<TDcColumn> Columns;
    std::string TooltipMask;  // *.tiff;*.tif;*.dng
    std::string TooltipHint;  // lines separated by a written \n, as Double Commander keeps them
};

// The entries for a plugin at pluginPath with its detect string and fields:
// the whole file name first, then every field in the plugin's order, numbers
// right-aligned, with widths that fit their values.
TDcEntries DoubleCommanderEntries(const std::string& pluginPath, const std::string& detectString,
                                  const std::vector<TField>& fields);

// The file masks of the extensions a detect string selects (EXT="TIF" |
// EXT="DNG" gives *.tif;*.dng); empty when it names none.
std::string TooltipMask(const std::string& detectString);

// Which of the entries setup added (and so remove takes out); an entry of
// the same name that was there before is the user's and stays.
struct TDcParts {
    bool Plugin = false;
    bool Columns = false;
    bool Tooltip = false;
    // The name the entries were added under (the plugin's file name without
    // its extension); empty in a record that did not say.
    std::string Name;
};
std::string PartsText(const TDcParts& parts);
TDcParts PartsFromText(const std::string& text);

// The configuration text with the entries added: those that setup added
// before (ours) are written afresh, those of the user kept as they are
// (each said in notes), the others added and marked in ours. An empty text
// is a configuration Double Commander never wrote. False with a message
// when the text is no Double Commander configuration.
bool AddToConfiguration(const std::string& text, const TDcEntries& entries, TDcParts& ours, std::string& result,
                        std::vector<std::string>& notes, std::string& error);

// The configuration text without the entries named name that ours marks.
bool RemoveFromConfiguration(const std::string& text, const std::string& name, const TDcParts& ours,
                             std::string& result, std::string& error);

// The folder whose doublecmd.xml Double Commander reads: given (its
// --config-dir), else the settings folder of a portable installation (a
// doublecmd.inf in the settings folder beside the doublecmd program found
// on PATH), else .config/doublecmd in the account's home folder from the
// password database (Double Commander reads neither HOME nor
// XDG_CONFIG_HOME). The command sets Double Commander up on POSIX systems
// only.
std::string DoubleCommanderFolder(const std::string& given);

// A running Double Commander that uses folder, as the path of its program;
// empty when none does.
std::string DoubleCommanderUsing(const std::string& folder);

// The steps as the command takes them, with messages on stdout and stderr;
// the exit status.
int SetUpDoubleCommander(const std::string& folder, const TDcEntries& entries);
int RemoveFromDoubleCommander(const std::string& folder, const std::string& name);

}  // namespace Command
