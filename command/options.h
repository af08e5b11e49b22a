// What the picmeta command is asked to do, read from its arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command/contenthost.h"

namespace Command {

enum class TFormat { Table, Tsv, Json };

// Reporting on files, or setting Double Commander up for the plugin.
enum class TAction { Report, SetUpDoubleCommander, RemoveFromDoubleCommander };

struct TOptions {
    TFormat Format = TFormat::Table;
    std::string Plugin;                // empty: the default plugin
    std::string Fields;                // the --fields list as given; empty: all
    std::vector<std::string> Names;
    bool SkipEmpty = false;            // leave out the files the plugin has no facts for
    TAction Action = TAction::Report;
    std::string ConfigDir;             // --config-dir: Double Commander's configuration folder
    bool Help = false;
    bool Version = false;
};

// Reads the arguments after the program's name. False with a message for a
// wrong use: an unknown option, an option without its value, or options that
// contradict each other (the two of Double Commander's setup, or either with
// an option or a name of the report).
bool ParseArguments(const std::vector<std::string>& arguments, TOptions& options, std::string& error);

// The catalogue indices named by a comma-separated list of field names
// ("Width,height"), in the order given; names compare without regard to
// ASCII case. False with a message listing the valid names when one is
// unknown.
bool ChooseFields(const std::vector<TField>& catalogue, const std::string& list, std::vector<size_t>& chosen,
                  std::string& error);

}  // namespace Command
