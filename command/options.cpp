/*
 * Turns the command line into a TOptions in one pass from left to right, then checks combinations
 * that a single argument cannot settle, such as a setup action together with a report option.
 * Field names are only stored as text at that point, since the plugin's catalogue is needed to
 * resolve them. ChooseFields does that later, matching each name to its index. Both functions
 * return false at the first problem and put the message in error, and by then their output may be
 * partly filled.
 */
#include "command/options.h"

#include <algorithm>
#include <string_view>

namespace Command {

namespace {

// Only A to Z are folded, whatever the locale; bytes outside ASCII must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters from b as a has,
    // and would run past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Removes spaces only, not tabs. The result is a view into the caller's text and must not outlive
// it.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments, TOptions& options, std::string& error)
{
    bool namesOnly = false;
    std::string formatOption;  // the option that chose the output form
    bool fieldsGiven = false;
    std::string reportOption;  // an option that only a report takes
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The empty test has to precede argument[0]. An empty argument and a lone "-" both count
        // as names.
        if (namesOnly || argument.empty() || argument[0] != '-' || argument == "-") {
            options.Names.push_back(argument);
        } else if (argument == "--") {
            namesOnly = true;
        } else if (argument == "--tsv" || argument == "--json") {
            // Repeating the same form is accepted; only --tsv mixed with --json is refused.
            if (!formatOption.empty() && formatOption != argument) {
                error = formatOption + " and " + argument + " contradict each other: choose one output form";
                return false;
            }
            formatOption = argument;
            reportOption = argument;
            options.Format = argument == "--tsv" ? TFormat::Tsv : TFormat::Json;
        } else if (argument == "--setup-doublecmd" || argument == "--remove-doublecmd") {
            const TAction action =
                argument == "--setup-doublecmd" ? TAction::SetUpDoubleCommander : TAction::RemoveFromDoubleCommander;
            if (options.Action != TAction::Report && options.Action != action) {
                error = "--setup-doublecmd and --remove-doublecmd contradict each other: choose one";
                return false;
            }
            options.Action = action;
        } else if (argument == "--skip-empty") {
            options.SkipEmpty = true;
            reportOption = argument;
        } else if (argument == "--config-dir" || argument.rfind("--config-dir=", 0) == 0) {
            // Also as Double Commander itself takes it, --config-dir=DIR.
            const bool joined = argument != "--config-dir";
            // 13 is the length of "--config-dir=", so a joined argument of just that size has no
            // value, while "--config-dir=/x" yields "/x". In the separate form the bounds test
            // comes before the next argument is read.
            if (joined ? argument.size() == 13 : i + 1 == arguments.size() || arguments[i + 1].empty()) {
                error = "--config-dir needs the folder of Double Commander's configuration";
                return false;
            }
            options.ConfigDir = joined ? argument.substr(13) : arguments[++i];
        } else if (argument == "--plugin" || argument == "--fields") {
            // The next argument is taken as the value even when it starts with a dash: "--plugin
            // --tsv" names a plugin "--tsv".
            if (i + 1 == arguments.size()) {
                error = argument == "--plugin" ? "--plugin needs the path of a plugin"
                                               : "--fields needs a list of field names, such as Width,Height";
                return false;
            }
            if (argument == "--fields")
                reportOption = argument;
            if (argument == "--fields") {
                if (fieldsGiven) {
                    error = "--fields is given twice: name all the fields in one list";
                    return false;
                }
                fieldsGiven = true;
                options.Fields = arguments[++i];
                // A blank list is refused here because an empty Fields means that all fields are
                // wanted.
                if (Trimmed(options.Fields).empty()) {
                    error = "--fields needs a list of field names, such as Width,Height";
                    return false;
                }
            } else {
                options.Plugin = arguments[++i];
            }
        } else if (argument == "-h" || argument == "--help") {
            options.Help = true;
        } else if (argument == "--version") {
            options.Version = true;
        } else {
            error = "unknown option " + argument;
            return false;
        }
    }
    // Checked after the loop so that the order of the arguments does not matter. reportOption
    // holds the last report option seen, and that is the one the message names.
    if (options.Action != TAction::Report) {
        const std::string action =
            options.Action == TAction::SetUpDoubleCommander ? "--setup-doublecmd" : "--remove-doublecmd";
        if (!reportOption.empty()) {
            error = action + " makes no report: it takes no " + reportOption;
            return false;
        }
        if (!options.Names.empty()) {
            error = action + " takes no names (" + options.Names.front() +
                    "); --plugin names the plugin, --config-dir the configuration folder";
            return false;
        }
    } else if (!options.ConfigDir.empty()) {
        error = "--config-dir goes with --setup-doublecmd or --remove-doublecmd";
        return false;
    }
    return true;
}

// A field named twice is listed twice: "Width,Width" gives the same index two times.
bool ChooseFields(const std::vector<TField>& catalogue, const std::string& list, std::vector<size_t>& chosen,
                  std::string& error)
{
    chosen.clear();
    std::string_view rest = list;
    for (;;) {
        const size_t comma = rest.find(',');
        // Without a comma, substr takes all that is left. An empty item, as after the comma in
        // "Width,", is looked up like any other name.
        const std::string_view name = Trimmed(rest.substr(0, comma));
        const auto found = std::find_if(catalogue.begin(), catalogue.end(),
                                        [name](const TField& field) { return SameIgnoringCase(field.Name, name); });
        if (found == catalogue.end()) {
            error = "no field \"" + std::string(name) + "\"; the fields are:";
            for (size_t i = 0; i < catalogue.size(); ++i)
                error += (i == 0 ? " " : ", ") + catalogue[i].Name;
            return false;
        }
        chosen.push_back(static_cast<size_t>(found - catalogue.begin()));
        if (comma == std::string_view::npos)
            return true;
        // For "Width, height" the comma is at 5, so six characters go and " height" remains, its
        // space trimmed in the next round.
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace Command
