// Double Commander's setup as changes of doublecmd.xml: over a table of the
// states a configuration folder is found in, setup adds the plugin, the
// column set and the tooltip, keeps every other entry, gives the same file
// when run again, and remove takes out exactly what setup added. (Built
// where the command has the setup: the Linux build, which links pugixml.)
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "command/doublecmd.h"

namespace {

using namespace Command;

// What a plugin such as picmeta reports, and where it lies.
const std::vector<TField> kFields = {
    {"Width", "", 1},        {"Height", "", 1},       {"Bit Depth", "", 1},   {"Frames", "", 1},
    {"DpiX", "", 1},         {"DpiY", "", 1},         {"Format", "", 11},     {"Orientation", "", 7},
    {"Color", "", 11},       {"Pixels", "", 2},       {"MegaPixels", "", 3},  {"Aspect Ratio", "", 3},
    {"MP Str", "", 8},       {"AR Str", "", 8},       {"Compression", "", 8},
};
const char* const kDetect = R"(EXT="TIFF" | EXT="TIF" | EXT="DNG")";
const TDcEntries kEntries = DoubleCommanderEntries("/usr/lib/doublecmd/plugins/wdx/picmeta/picmeta.wdx", kDetect, kFields);

// Double Commander 1.0.10's first configuration, cut to the parts setup
// touches and a few it must leave alone, in the form it writes them.
const std::string kWrittenByDoubleCommander = R"(<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
  <Tabs>
    <OpenedTabs>
      <Left>
        <Tab>
          <FileView Type="columns">
            <ColumnsView>
              <ColumnsSet>Default</ColumnsSet>
            </ColumnsView>
          </FileView>
        </Tab>
      </Left>
    </OpenedTabs>
  </Tabs>
  <ToolTips>
    <ShowToolTipMode>True</ShowToolTipMode>
    <CustomFields/>
  </ToolTips>
  <ColumnsSets DefaultTitleHash="540805403">
    <ColumnsSet UseFrameCursor="False">
      <Name>Default</Name>
      <CustomView>False</CustomView>
      <FileSystem>&lt;General&gt;</FileSystem>
      <PixelsPerInch>100</PixelsPerInch>
      <CursorBorder Enabled="False">
        <Color>0</Color>
      </CursorBorder>
      <Columns>
        <Column>
          <Title>Name</Title>
          <FuncString>[DC().GETFILENAMENOEXT{}]</FuncString>
          <Width>250</Width>
          <Align>0</Align>
          <Font>
            <Name>Sans</Name>
            <Size>11</Size>
          </Font>
          <TextColor>-2147483640</TextColor>
        </Column>
      </Columns>
    </ColumnsSet>
  </ColumnsSets>
  <Plugins>
    <WdxPlugins>
      <WdxPlugin>
        <Name>deb_wdx</Name>
        <Path>%commander_path%/plugins/wdx/deb_wdx/deb_wdx.wdx</Path>
        <DetectString>EXT="DEB"</DetectString>
      </WdxPlugin>
      <WdxPlugin>
        <Name>rpm_wdx</Name>
        <Path>%commander_path%/plugins/wdx/rpm_wdx/rpm_wdx.wdx</Path>
        <DetectString>EXT="RPM"</DetectString>
      </WdxPlugin>
    </WdxPlugins>
  </Plugins>
</doublecmd>
)";

// The same with entries of the user's own named picmeta: a plugin
// registered by hand from another folder and a tooltip of its own.
std::string WithTheUsersOwnEntries()
{
    std::string text = kWrittenByDoubleCommander;
    text.replace(text.find("<CustomFields/>"), 15, R"(<CustomFields>
      <CustomField>
        <Name>picmeta</Name>
        <Mask>*.tif</Mask>
        <Hint>mine: [Plugin(picmeta).Width{}]</Hint>
      </CustomField>
    </CustomFields>)");
    text.replace(text.find("    </WdxPlugins>"), 0, R"(      <WdxPlugin>
        <Name>picmeta</Name>
        <Path>/home/me/doublecmd-plugins/picmeta/picmeta.wdx</Path>
        <DetectString>EXT="TIF"</DetectString>
      </WdxPlugin>
)");
    return text;
}

pugi::xml_document Parsed(const std::string& text)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    return document;
}

// The names of the entries under a parent element (doublecmd/Plugins/WdxPlugins), in order.
std::vector<std::string> NamesUnder(const pugi::xml_document& document, const char* path)
{
    std::vector<std::string> names;
    for (const pugi::xpath_node& node : document.select_nodes((std::string(path) + "/*/Name").c_str()))
        names.push_back(node.node().child_value());
    return names;
}

pugi::xml_node Named(const pugi::xml_document& document, const char* path, const char* name)
{
    return document.select_node((std::string(path) + "/*[Name='" + name + "']").c_str()).node();
}

// The text as the library writes it, whitespace between elements
// normalized: what the setup's output is compared with.
std::string Normalized(const std::string& text)
{
    std::string result, error;
    EXPECT_TRUE(RemoveFromConfiguration(text, "picmeta", TDcParts{}, result, error)) << error;
    return result;
}

constexpr const char* kPlugins = "/doublecmd/Plugins/WdxPlugins";
constexpr const char* kSets = "/doublecmd/ColumnsSets";
constexpr const char* kTips = "/doublecmd/ToolTips/CustomFields";

struct TStateCase {
    const char* Name;
    std::string Before;
    TDcParts OursBefore;
    // What the result must show.
    std::vector<std::string> Plugins;
    std::vector<std::string> Sets;
    std::vector<std::string> Tips;
    TDcParts OursAfter;
    size_t Notes;
};

std::vector<TStateCase> StateCases()
{
    std::string setUp, error;
    std::vector<std::string> notes;
    TDcParts ours;
    EXPECT_TRUE(AddToConfiguration(kWrittenByDoubleCommander, kEntries, ours, setUp, notes, error)) << error;
    return {
        {"absent", "", {}, {"picmeta"}, {"Default", "picmeta"}, {"picmeta"}, {true, true, true, {}}, 0},
        {"written_by_double_commander", kWrittenByDoubleCommander, {}, {"deb_wdx", "rpm_wdx", "picmeta"},
         {"Default", "picmeta"}, {"picmeta"}, {true, true, true, {}}, 0},
        {"already_set_up", setUp, {true, true, true, {}}, {"deb_wdx", "rpm_wdx", "picmeta"}, {"Default", "picmeta"},
         {"picmeta"}, {true, true, true, {}}, 0},
        {"the_users_own_entries", WithTheUsersOwnEntries(), {}, {"deb_wdx", "rpm_wdx", "picmeta"},
         {"Default", "picmeta"}, {"picmeta"}, {false, true, false, {}}, 2},
    };
}

class DoubleCommanderSetupTest : public ::testing::TestWithParam<TStateCase> {};

TEST_P(DoubleCommanderSetupTest, AddsWhatIsMissingKeepsTheRestAndIsStableWhenRunAgain)
{
    const TStateCase& c = GetParam();
    TDcParts ours = c.OursBefore;
    std::string result, error;
    std::vector<std::string> notes;
    ASSERT_TRUE(AddToConfiguration(c.Before, kEntries, ours, result, notes, error)) << error;
    const pugi::xml_document document = Parsed(result);
    EXPECT_EQ(NamesUnder(document, kPlugins), c.Plugins);
    EXPECT_EQ(NamesUnder(document, kSets), c.Sets);
    EXPECT_EQ(NamesUnder(document, kTips), c.Tips);
    EXPECT_EQ(ours.Plugin, c.OursAfter.Plugin);
    EXPECT_EQ(ours.Columns, c.OursAfter.Columns);
    EXPECT_EQ(ours.Tooltip, c.OursAfter.Tooltip);
    EXPECT_EQ(notes.size(), c.Notes);

    // The plugin entry as Double Commander's Add writes it, unless the user's stays.
    const pugi::xml_node plugin = Named(document, kPlugins, "picmeta");
    EXPECT_EQ(std::string(plugin.child_value("Path")), c.OursAfter.Plugin ? kEntries.PluginPath
                                                                           : "/home/me/doublecmd-plugins/picmeta/picmeta.wdx");
    EXPECT_EQ(std::string(plugin.child_value("DetectString")), c.OursAfter.Plugin ? kDetect : R"(EXT="TIF")");
    const pugi::xml_node tip = Named(document, kTips, "picmeta");
    EXPECT_EQ(std::string(tip.child_value("Mask")), c.OursAfter.Tooltip ? "*.tiff;*.tif;*.dng" : "*.tif");

    // The column set: the whole name, then every field in the plugin's
    // order, numbers right-aligned; the font of the configuration's own set.
    const pugi::xml_node set = Named(document, kSets, "picmeta");
    std::vector<std::string> funcs, titles;
    for (const pugi::xml_node column : set.child("Columns").children("Column")) {
        titles.push_back(column.child_value("Title"));
        funcs.push_back(column.child_value("FuncString"));
        const std::string title = column.child_value("Title");
        const bool number = title == "Width" || title == "Pixels" || title == "MegaPixels" || title == "MP Str";
        if (number || title == "Color" || title == "Name") {
            EXPECT_EQ(std::string(column.child_value("Align")), number ? "1" : "0") << title;
        }
        EXPECT_GE(column.child("Width").text().as_int(), 46) << title;
        if (!c.Before.empty()) {
            EXPECT_EQ(std::string(column.child("Font").child_value("Name")), "Sans") << title;
        }
    }
    ASSERT_EQ(funcs.size(), kFields.size() + 1);
    EXPECT_EQ(funcs[0], "[DC().GETFILENAME{}]");
    for (size_t i = 0; i < kFields.size(); ++i) {
        EXPECT_EQ(titles[i + 1], kFields[i].Name);
        EXPECT_EQ(funcs[i + 1], "[Plugin(picmeta)." + kFields[i].Name + "{}]");
    }

    // Everything else as it was: the tabs still show their set.
    if (!c.Before.empty()) {
        EXPECT_EQ(std::string(document.select_node("//ColumnsView/ColumnsSet").node().child_value()), "Default");
        EXPECT_EQ(std::string(Named(document, kSets, "Default").child("Columns").child("Column").child_value("Width")),
                  "250");
    }

    // Run again with what it noted: the same file.
    std::string again;
    ASSERT_TRUE(AddToConfiguration(result, kEntries, ours, again, notes, error)) << error;
    EXPECT_EQ(again, result);
}

TEST_P(DoubleCommanderSetupTest, RemoveTakesOutExactlyWhatSetupAdded)
{
    const TStateCase& c = GetParam();
    // What setup added to the configuration before it first ran here.
    TDcParts ours = c.OursBefore;
    std::string original = c.Before, result, removed, error;
    if (c.OursBefore.Plugin) {
        ASSERT_TRUE(RemoveFromConfiguration(c.Before, "picmeta", c.OursBefore, original, error)) << error;
    }
    std::vector<std::string> notes;
    ASSERT_TRUE(AddToConfiguration(c.Before, kEntries, ours, result, notes, error)) << error;
    ASSERT_TRUE(RemoveFromConfiguration(result, "picmeta", ours, removed, error)) << error;
    if (c.Before.empty()) {
        // A configuration made by setup keeps Double Commander's own set only.
        const pugi::xml_document document = Parsed(removed);
        EXPECT_TRUE(NamesUnder(document, kPlugins).empty()) << removed;
        EXPECT_EQ(NamesUnder(document, kSets), std::vector<std::string>{"Default"}) << removed;
        EXPECT_TRUE(NamesUnder(document, kTips).empty()) << removed;
    } else {
        EXPECT_EQ(removed, Normalized(original));
    }
}

INSTANTIATE_TEST_SUITE_P(States, DoubleCommanderSetupTest, ::testing::ValuesIn(StateCases()),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(DoubleCommanderSetup, RefusesATextThatIsNoDoubleCommanderConfiguration)
{
    for (const std::string text : {"not xml <", "<?xml version=\"1.0\"?>\n<config/>\n"}) {
        TDcParts ours;
        std::string result, error;
        std::vector<std::string> notes;
        EXPECT_FALSE(AddToConfiguration(text, kEntries, ours, result, notes, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(RemoveFromConfiguration(text, "picmeta", {true, true, true, {}}, result, error)) << text;
    }
}

TEST(DoubleCommanderSetup, TheTooltipMaskHasTheDetectStringsExtensionsOnce)
{
    EXPECT_EQ(TooltipMask(kDetect), "*.tiff;*.tif;*.dng");
    EXPECT_EQ(TooltipMask(R"((EXT="TIF") | EXT="tif" | EXT="CR2" | SIZE>8)"), "*.tif;*.cr2");
    EXPECT_EQ(TooltipMask("SIZE>8"), "");
    // No extension, no tooltip: the rest is still set up.
    const TDcEntries entries = DoubleCommanderEntries("/p/picmeta.wdx", "SIZE>8", kFields);
    TDcParts ours;
    std::string result, error;
    std::vector<std::string> notes;
    ASSERT_TRUE(AddToConfiguration(kWrittenByDoubleCommander, entries, ours, result, notes, error));
    EXPECT_FALSE(ours.Tooltip);
    EXPECT_TRUE(ours.Plugin && ours.Columns);
    EXPECT_TRUE(NamesUnder(Parsed(result), kTips).empty());
}

TEST(DoubleCommanderSetup, TheNotedPartsReadBackAsWritten)
{
    for (const TDcParts& parts : {TDcParts{true, true, true, "picmeta"}, TDcParts{false, true, false, "other name"},
                                  TDcParts{}}) {
        const TDcParts back = PartsFromText(PartsText(parts));
        EXPECT_EQ(back.Plugin, parts.Plugin);
        EXPECT_EQ(back.Columns, parts.Columns);
        EXPECT_EQ(back.Tooltip, parts.Tooltip);
        EXPECT_EQ(back.Name, parts.Name);
    }
}

}  // namespace

namespace {

// A plugin whose name holds the '%' that the tooltip's lines stand for it
// with: every line names it, and making them ends.
TEST(DoubleCommanderSetup, APluginNameWithAPercentSignEndsInTheTooltip)
{
    const TDcEntries entries = DoubleCommanderEntries("/opt/pic%meta.wdx", kDetect, kFields);
    EXPECT_EQ(entries.Name, "pic%meta");
    EXPECT_NE(entries.TooltipHint.find("[Plugin(pic%meta).Width{}]"), std::string::npos) << entries.TooltipHint;
}

// What setup did not add stays as it stood: a comment of the user's and a
// value of spaces alone.
TEST(DoubleCommanderSetup, CommentsAndValuesOfSpacesStay)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doublecmd DCVersion=\"1.0.10\">\n"
                             "  <!-- my notes -->\n  <Behaviours>\n    <Sep> </Sep>\n  </Behaviours>\n</doublecmd>\n";
    TDcParts ours;
    std::string result, error;
    std::vector<std::string> notes;
    ASSERT_TRUE(AddToConfiguration(text, kEntries, ours, result, notes, error)) << error;
    EXPECT_NE(result.find("<!-- my notes -->"), std::string::npos) << result;
    EXPECT_NE(result.find("<Sep> </Sep>"), std::string::npos) << result;
}

}  // namespace
