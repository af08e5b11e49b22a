#include "command/doublecmd.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/host.h"

namespace fs = std::filesystem;

namespace Command {

namespace {

constexpr int ftNumeric32 = 1;
constexpr int ftNumeric64 = 2;
constexpr int ftNumericFloating = 3;

// Widths that show the values whole in Double Commander's default font:
// the short numbers, the longest names of colours and compressions, the
// floating values with the 15 digits Double Commander shows.
struct TWidth {
    const char* Name;
    int Width;
    bool Right;
};
constexpr TWidth kWidths[] = {
    {"Width", 58, true},     {"Height", 58, true},       {"Bit Depth", 72, true},     {"Frames", 58, true},
    {"DpiX", 46, true},      {"DpiY", 46, true},         {"Format", 80, false},       {"Orientation", 88, false},
    {"Color", 190, false},   {"Pixels", 90, true},       {"MegaPixels", 130, true},   {"Aspect Ratio", 130, true},
    {"MP Str", 60, true},    {"AR Str", 58, true},       {"Compression", 230, false},
};

// The parts of a configuration that setup adds to: where the plugin, the
// column set and the tooltip go, and the name element that tells each
// entry.
struct TPlace {
    const char* Path[2];  // parent elements below <doublecmd>
    const char* Element;
};
constexpr TPlace kPluginPlace{{"Plugins", "WdxPlugins"}, "WdxPlugin"};
constexpr TPlace kColumnsPlace{{"ColumnsSets", nullptr}, "ColumnsSet"};
constexpr TPlace kTooltipPlace{{"ToolTips", "CustomFields"}, "CustomField"};

pugi::xml_node Child(pugi::xml_node parent, const char* name, bool create)
{
    pugi::xml_node child = parent.child(name);
    return child || !create ? child : parent.append_child(name);
}

pugi::xml_node Parent(pugi::xml_node root, const TPlace& place, bool create)
{
    pugi::xml_node node = Child(root, place.Path[0], create);
    if (node && place.Path[1] != nullptr)
        node = Child(node, place.Path[1], create);
    return node;
}

pugi::xml_node Entry(pugi::xml_node root, const TPlace& place, const std::string& name)
{
    const pugi::xml_node parent = Parent(root, place, false);
    for (pugi::xml_node entry : parent.children(place.Element))
        if (name == entry.child_value("Name"))
            return entry;
    return {};
}

void AddText(pugi::xml_node parent, const char* name, const std::string& value)
{
    parent.append_child(name).text().set(value.c_str());
}

void SetText(pugi::xml_node parent, const char* name, const std::string& value)
{
    Child(parent, name, true).text().set(value.c_str());
}

// Double Commander's own form of a column as its version 1.0 writes a new
// one; where the configuration has a column set, its first column gives
// the font and colours instead, so that the new set looks like the others.
constexpr const char* kColumnTemplate = R"(<Column>
  <Title/><FuncString/><Width/><Align/>
  <Font><Name>default</Name><Size>10</Size><Style>1</Style><Quality>0</Quality></Font>
  <TextColor>-2147483640</TextColor><Background>-2147483643</Background><Background2>-2147483643</Background2>
  <MarkColor>255</MarkColor><CursorColor>-2147483635</CursorColor><CursorText>-2147483634</CursorText>
  <InactiveCursorColor>-2147483645</InactiveCursorColor><InactiveMarkColor>128</InactiveMarkColor>
  <UseInvertedSelection>False</UseInvertedSelection><UseInactiveSelColor>False</UseInactiveSelColor>
  <Overcolor>True</Overcolor>
</Column>)";
constexpr const char* kSetTemplate = R"(<ColumnsSet UseFrameCursor="False">
  <Name/><CustomView>False</CustomView><FileSystem>&lt;General&gt;</FileSystem>
  <PixelsPerInch>96</PixelsPerInch>
  <CursorBorder Enabled="False"><Color>0</Color></CursorBorder>
  <Columns/>
</ColumnsSet>)";

void FillColumnsSet(pugi::xml_node set, pugi::xml_node model, const TDcEntries& entries)
{
    pugi::xml_document templates;
    templates.load_string(kColumnTemplate);
    const pugi::xml_node modelColumn = model ? model.child("Columns").child("Column") : pugi::xml_node();
    const pugi::xml_node column = modelColumn ? modelColumn : templates.first_child();
    // The set's own settings kept, its columns afresh.
    while (set.remove_child("Columns")) {
    }
    SetText(set, "Name", entries.Name);
    // The widths are for 96 pixels per inch; the set's own resolution scales
    // them as Double Commander does when it reads the set on another screen.
    const int perInch = set.child("PixelsPerInch").text().as_int(96);
    pugi::xml_node columns = set.append_child("Columns");
    for (const TDcColumn& wanted : entries.Columns) {
        pugi::xml_node copy = columns.append_copy(column);
        SetText(copy, "Title", wanted.Title);
        SetText(copy, "FuncString", wanted.FuncString);
        SetText(copy, "Width", std::to_string((wanted.Width * (perInch > 0 ? perInch : 96) + 48) / 96));
        SetText(copy, "Align", wanted.RightAligned ? "1" : "0");
    }
}

pugi::xml_node NewColumnsSet(pugi::xml_node parent)
{
    // A copy of the first set for its settings (not its columns), or
    // Double Commander's defaults.
    const pugi::xml_node first = parent.child("ColumnsSet");
    if (first) {
        pugi::xml_node set = parent.append_copy(first);
        set.remove_child("Columns");
        return set;
    }
    pugi::xml_document templates;
    templates.load_string(kSetTemplate);
    pugi::xml_node set = parent.append_copy(templates.first_child());
    set.remove_child("Columns");
    return set;
}

void WritePlugin(pugi::xml_node entry, const TDcEntries& entries)
{
    entry.remove_children();
    AddText(entry, "Name", entries.Name);
    AddText(entry, "Path", entries.PluginPath);
    AddText(entry, "DetectString", entries.DetectString);
}

void WriteTooltip(pugi::xml_node entry, const TDcEntries& entries)
{
    entry.remove_children();
    AddText(entry, "Name", entries.Name);
    AddText(entry, "Mask", entries.TooltipMask);
    AddText(entry, "Hint", entries.TooltipHint);
}

std::string Saved(const pugi::xml_document& document)
{
    std::ostringstream out;
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

bool Load(const std::string& text, pugi::xml_document& document, std::string& error)
{
    const pugi::xml_parse_result parsed =
        // Comments, processing instructions, a document type and values of
        // spaces alone are kept as they stand, so that setup changes nothing
        // it did not add.
        document.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_doctype | pugi::parse_ws_pcdata_single);
    if (!parsed) {
        error = std::string("not readable as XML (") + parsed.description() + " at byte " +
                std::to_string(parsed.offset) + ")";
        return false;
    }
    if (!document.child("doublecmd")) {
        error = "no Double Commander configuration (its root element is not <doublecmd>)";
        return false;
    }
    return true;
}

std::string ReadFile(const fs::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const fs::path& given, const std::string& text, std::string& error)
{
    // A link (a configuration kept elsewhere) is written where it leads.
    std::error_code ec;
    const bool link = fs::is_symlink(given, ec);
    ec.clear();
    const fs::path path = link ? fs::canonical(given, ec) : given;
    if (ec) {
        error = "cannot follow " + given.string() + ": " + ec.message();
        return false;
    }
    // Written beside and renamed over, so that the file is never half
    // written, with the permissions the file had.
    const fs::path temporary = path.string() + ".picmeta-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    if (const fs::file_status status = fs::status(path, ec); !ec && fs::exists(status))
        fs::permissions(temporary, status.permissions(), ec);
    fs::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Where setup notes which entries it added, beside doublecmd.xml.
fs::path RecordOf(const fs::path& folder) { return folder / "picmeta-setup.txt"; }

fs::path Canonical(const fs::path& path)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// The value of --config-dir in a command line (--config-dir=DIR or
// --config-dir DIR), or empty.
std::string ConfigDirArgument(const std::vector<std::string>& arguments)
{
    const std::string option = "--config-dir";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].rfind(option + "=", 0) == 0)
            return arguments[i].substr(option.size() + 1);
        if (arguments[i] == option && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return {};
}

// A portable installation keeps its configuration in the settings folder
// beside its program, marked by a doublecmd.inf there.
std::string PortableFolder(const fs::path& program)
{
    std::error_code ec;
    const fs::path settings = Canonical(program).parent_path() / "settings";
    return fs::is_regular_file(settings / "doublecmd.inf", ec) ? settings.string() : std::string();
}

std::string ProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    // Built only for POSIX systems, whose PATH is separated by colons.
    const char separator = ':';
    const std::string& file = name;
    for (std::string folder; std::getline(folders, folder, separator);) {
        std::error_code ec;
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / file;
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    return {};
}

}  // namespace

TDcEntries DoubleCommanderEntries(const std::string& pluginPath, const std::string& detectString,
                                  const std::vector<TField>& fields)
{
    TDcEntries entries;
    entries.Name = fs::path(pluginPath).stem().string();
    entries.PluginPath = pluginPath;
    entries.DetectString = detectString;
    // The whole file name: the default Name column leaves the extension out.
    entries.Columns.push_back({"Name", "[DC().GETFILENAME{}]", 270, false});
    for (const TField& field : fields) {
        const auto known = std::find_if(std::begin(kWidths), std::end(kWidths),
                                        [&](const TWidth& width) { return field.Name == width.Name; });
        const bool number = field.Type == ftNumeric32 || field.Type == ftNumeric64 || field.Type == ftNumericFloating;
        TDcColumn column{field.Name, "[Plugin(" + entries.Name + ")." + field.Name + "{}]", number ? 70 : 120, number};
        if (known != std::end(kWidths)) {
            column.Width = known->Width;
            column.RightAligned = known->Right;
        }
        entries.Columns.push_back(column);
    }
    entries.TooltipMask = TooltipMask(detectString);
    // The facts a glance at a file asks for; Double Commander adds the
    // file's own size and date.
    const std::map<std::string, std::string> lines = {
        {"Format", "Format: [Plugin(%).Format{}]"},
        {"Width", "Dimensions: [Plugin(%).Width{}] x [Plugin(%).Height{}]"},
        {"Bit Depth", "Bit Depth: [Plugin(%).Bit Depth{}]"},
        {"Color", "Color: [Plugin(%).Color{}]"},
        {"MP Str", "Megapixels: [Plugin(%).MP Str{}]"},
        {"Compression", "Compression: [Plugin(%).Compression{}]"},
    };
    for (const char* field : {"Format", "Width", "Bit Depth", "Color", "MP Str", "Compression"}) {
        const bool offered = std::any_of(fields.begin(), fields.end(), [&](const TField& f) { return f.Name == field; });
        if (!offered)
            continue;
        std::string line = lines.at(field);
        // Each turn goes on past the name it put in, which may hold a '%'.
        for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at + entries.Name.size()))
            line.replace(at, 1, entries.Name);
        entries.TooltipHint += (entries.TooltipHint.empty() ? "" : "\\n") + line;
    }
    return entries;
}

std::string TooltipMask(const std::string& detectString)
{
    std::string mask;
    const std::string marker = "EXT=\"";
    for (size_t at = detectString.find(marker); at != std::string::npos; at = detectString.find(marker, at)) {
        at += marker.size();
        const size_t end = detectString.find('"', at);
        if (end == std::string::npos)
            break;
        std::string extension = detectString.substr(at, end - at);
        for (char& c : extension)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const std::string item = "*." + extension;
        if (!extension.empty() && (";" + mask + ";").find(";" + item + ";") == std::string::npos)
            mask += (mask.empty() ? "" : ";") + item;
        at = end + 1;
    }
    return mask;
}

std::string PartsText(const TDcParts& parts)
{
    return (parts.Name.empty() ? std::string() : "name " + parts.Name + "\n") + (parts.Plugin ? "plugin\n" : "") +
           (parts.Columns ? "columns\n" : "") + (parts.Tooltip ? "tooltip\n" : "");
}

TDcParts PartsFromText(const std::string& text)
{
    TDcParts parts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        parts.Plugin |= line == "plugin";
        parts.Columns |= line == "columns";
        parts.Tooltip |= line == "tooltip";
        if (line.rfind("name ", 0) == 0)
            parts.Name = line.substr(5);
    }
    return parts;
}

bool AddToConfiguration(const std::string& text, const TDcEntries& entries, TDcParts& ours, std::string& result,
                        std::vector<std::string>& notes, std::string& error)
{
    pugi::xml_document document;
    if (text.empty()) {
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        document.append_child("doublecmd");
    } else if (!Load(text, document, error)) {
        return false;
    }
    const pugi::xml_node root = document.child("doublecmd");
    // Double Commander adds its own plugins to a configuration that it did
    // not write, but not its Default column set, which new tabs show: a
    // configuration made here gets that set as Double Commander makes it.
    if (text.empty()) {
        const TDcEntries defaults{"Default", {}, {},
                                  {{"Name", "[DC().GETFILENAMENOEXT{}]", 250, false},
                                   {"Ext", "[DC().GETFILEEXT{}]", 50, false},
                                   {"Size", "[DC().GETFILESIZE{}]", 70, true},
                                   {"Date", "[DC().GETFILETIME{}]", 140, true},
                                   {"Attr", "[DC().GETFILEATTR{}]", 100, false}},
                                  {}, {}};
        FillColumnsSet(NewColumnsSet(Parent(root, kColumnsPlace, true)), {}, defaults);
    }

    // Each entry: ours written afresh, the user's kept, a missing one added.
    pugi::xml_node plugin = Entry(root, kPluginPlace, entries.Name);
    if (plugin && !ours.Plugin) {
        notes.push_back("kept the plugin " + entries.Name + " already registered (" + plugin.child_value("Path") + ")");
    } else {
        if (!plugin)
            plugin = Parent(root, kPluginPlace, true).append_child(kPluginPlace.Element);
        WritePlugin(plugin, entries);
        ours.Plugin = true;
    }

    pugi::xml_node set = Entry(root, kColumnsPlace, entries.Name);
    if (set && !ours.Columns) {
        notes.push_back("kept the column set " + entries.Name + " already there");
    } else {
        pugi::xml_node sets = Parent(root, kColumnsPlace, true);
        pugi::xml_node model;
        for (pugi::xml_node candidate : sets.children("ColumnsSet"))
            if (candidate != set) {
                model = candidate;
                break;
            }
        if (!set)
            set = NewColumnsSet(sets);
        FillColumnsSet(set, model, entries);
        ours.Columns = true;
    }

    pugi::xml_node tooltip = Entry(root, kTooltipPlace, entries.Name);
    if (entries.TooltipMask.empty()) {
        notes.push_back("no tooltip: the detect string names no extension");
    } else if (tooltip && !ours.Tooltip) {
        notes.push_back("kept the tooltip " + entries.Name + " already there");
    } else {
        if (!tooltip)
            tooltip = Parent(root, kTooltipPlace, true).append_child(kTooltipPlace.Element);
        WriteTooltip(tooltip, entries);
        ours.Tooltip = true;
    }
    result = Saved(document);
    return true;
}

bool RemoveFromConfiguration(const std::string& text, const std::string& name, const TDcParts& ours,
                             std::string& result, std::string& error)
{
    pugi::xml_document document;
    if (!Load(text, document, error))
        return false;
    const pugi::xml_node root = document.child("doublecmd");
    const std::pair<bool, const TPlace*> parts[] = {
        {ours.Plugin, &kPluginPlace}, {ours.Columns, &kColumnsPlace}, {ours.Tooltip, &kTooltipPlace}};
    for (const auto& [added, place] : parts) {
        if (!added)
            continue;
        const pugi::xml_node entry = Entry(root, *place, name);
        if (entry)
            entry.parent().remove_child(entry);
    }
    result = Saved(document);
    return true;
}

std::string DoubleCommanderFolder(const std::string& given)
{
    if (!given.empty())
        return given;
    const std::string program = ProgramOnPath("doublecmd");
    if (!program.empty()) {
        const std::string portable = PortableFolder(program);
        if (!portable.empty())
            return portable;
    }
    const std::string settings = Platform::AccountSettingsDirectory();
    return settings.empty() ? std::string() : (fs::path(settings) / "doublecmd").string();
}

std::string DoubleCommanderUsing(const std::string& folder)
{
    const fs::path wanted = Canonical(folder);
    for (const Platform::TRunningProgram& program : Platform::RunningPrograms("doublecmd")) {
        fs::path used = ConfigDirArgument(program.Arguments);
        if (!used.empty() && used.is_relative() && !program.WorkingDirectory.empty())
            used = fs::path(program.WorkingDirectory) / used;
        if (used.empty())
            used = PortableFolder(program.Executable);
        if (used.empty() && !program.AccountSettings.empty())
            used = fs::path(program.AccountSettings) / "doublecmd";
        if (!used.empty() && Canonical(used) == wanted)
            return program.Executable;
    }
    return {};
}

namespace {

int Refuse(const std::string& message)
{
    std::cerr << "picmeta: " << message << '\n';
    return 1;
}

// Refuses a folder that cannot be changed now, with the status to exit
// with: none was found, or Double Commander runs with it (it writes its
// whole configuration back when it ends, over any change made meanwhile).
bool Refused(const std::string& folder, int& status)
{
    if (folder.empty()) {
        status = Refuse("no home folder for this account: name Double Commander's configuration folder with --config-dir");
        return true;
    }
    const std::string running = DoubleCommanderUsing(folder);
    if (running.empty())
        return false;
    status = Refuse("Double Commander (" + running + ") is running with the configuration in " + folder +
                    ": close it first, since it writes its configuration back when it ends; nothing was changed");
    return true;
}

}  // namespace

int SetUpDoubleCommander(const std::string& folder, const TDcEntries& entries)
{
    int status = 0;
    if (Refused(folder, status))
        return status;
    const fs::path config = fs::path(folder) / "doublecmd.xml";
    std::error_code ec;
    const bool exists = fs::exists(config, ec);
    bool read = true;
    const std::string before = exists ? ReadFile(config, read) : std::string();
    if (!read)
        return Refuse("cannot read " + config.string());
    bool recordRead = true;
    const std::string recordText = ReadFile(RecordOf(folder), recordRead);
    TDcParts ours = recordRead ? PartsFromText(recordText) : TDcParts{};
    // One plugin's entries at a time: the record says what to take out.
    if (!ours.Name.empty() && ours.Name != entries.Name)
        return Refuse(folder + " is set up for the plugin " + ours.Name + "; picmeta --remove-doublecmd takes that out first");
    ours.Name = entries.Name;
    std::string after, error;
    std::vector<std::string> notes;
    if (!AddToConfiguration(before, entries, ours, after, notes, error))
        return Refuse(config.string() + ": " + error + "; nothing was changed");
    // Unchanged but for the layout (Double Commander writes <X/> where
    // the library writes <X />): left as it is.
    std::string sameLayout;
    const bool unchanged = after == before || (exists && RemoveFromConfiguration(before, entries.Name, TDcParts{},
                                                                                   sameLayout, error) &&
                                               sameLayout == after);
    fs::create_directories(folder, ec);
    if (!unchanged) {
        if (exists) {
            const fs::path backup = config.string() + ".picmeta-backup";
            if (!WriteFile(backup, before, error))
                return Refuse(error + "; nothing was changed");
            std::cout << "picmeta: the configuration as it was is kept in " << backup.string() << '\n';
        }
        if (!WriteFile(config, after, error))
            return Refuse(error);
    }
    if (!WriteFile(RecordOf(folder), PartsText(ours), error))
        return Refuse(error);
    for (const std::string& note : notes)
        std::cout << "picmeta: " << note << '\n';
    std::cout << "picmeta: Double Commander is set up in " << config.string() << ": the plugin " << entries.Name
              << " (" << entries.PluginPath << "), the column set " << entries.Name << " (a right click on the file"
              << " list's header chooses it)";
    if (ours.Tooltip)
        std::cout << " and a tooltip for " << entries.TooltipMask;
    std::cout << (unchanged ? "; it already was, nothing changed\n" : "\n");
    return 0;
}

int RemoveFromDoubleCommander(const std::string& folder, const std::string& name)
{
    int status = 0;
    if (Refused(folder, status))
        return status;
    const fs::path config = fs::path(folder) / "doublecmd.xml";
    bool recordRead = true;
    const TDcParts ours = PartsFromText(ReadFile(RecordOf(folder), recordRead));
    if (!recordRead) {
        std::cout << "picmeta: nothing to take out: --setup-doublecmd has not set up " << folder << '\n';
        return 0;
    }
    // What setup added is taken out under the name it was added under,
    // whatever plugin this command would set up now.
    const std::string added = ours.Name.empty() ? name : ours.Name;
    bool read = true;
    const std::string before = ReadFile(config, read);
    std::string after = before, error;
    if (read && !RemoveFromConfiguration(before, added, ours, after, error))
        return Refuse(config.string() + ": " + error + "; nothing was changed");
    if (read && after != before && !WriteFile(config, after, error))
        return Refuse(error);
    std::error_code ec;
    fs::remove(RecordOf(folder), ec);
    std::cout << "picmeta: took out of " << config.string() << " what --setup-doublecmd added\n";
    return 0;
}

}  // namespace Command
