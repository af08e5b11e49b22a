// The number texts of a freshly loaded plugin, before and after the host's
// ContentSetDefaultParams. Each case runs in a child process and loads its
// own copy of the library (a copy under another name is a new library to
// the loader, on every system), so that no earlier load in this program
// (and no earlier ContentSetDefaultParams) can hide what a fresh load does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/support/pluginhost.h"
#include "tests/support/systemfiles.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace {

TiffBuilder::TBytes Tiff(int32_t width, int32_t height)
{
    TiffBuilder::TTiffBuilder b;
    const int d = b.AddIfd();
    b.Long(d, Tag::ImageWidth, {static_cast<uint32_t>(width)});
    b.Long(d, Tag::ImageLength, {static_cast<uint32_t>(height)});
    return b.Build();
}

struct TTextCase {
    std::string File;
    int32_t Field;
    const char* Text;
};

// In the child: loads the copy, asks every case before and after
// ContentSetDefaultParams, and ends the process with 0 when all agree.
// Differences go to stderr, where the death-test machinery shows them.
[[noreturn]] void CheckFreshLoad(const std::string& library, const std::vector<TTextCase>& cases)
{
    std::string failures;
    TestSupport::TPluginHost host(library);
    if (!host.Loaded()) {
        std::fputs(("cannot load the copy: " + host.Error()).c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(2);
    }
    for (const char* stage : {"before ContentSetDefaultParams", "after ContentSetDefaultParams"}) {
        for (const TTextCase& c : cases) {
            char buffer[64] = {};
            const std::u16string name = Platform::Utf8ToUtf16(c.File);
            const int32_t result = host.GetValueW(name.c_str(), c.Field, 0, buffer, sizeof buffer, 0);
            if (result != 8 || std::string(buffer) != c.Text)
                failures += std::string(stage) + ": field " + std::to_string(c.Field) + " of " + c.File + " gave " +
                            std::to_string(result) + " \"" + buffer + "\", expected \"" + c.Text + "\"\n";
        }
        host.SetDefaultParams(nullptr);
    }
    std::fputs(failures.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

class FreshLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy is a new file to the loader, hence a new instance of the library.
        Library = Dir / "fresh-copy.wdx";
        std::filesystem::copy_file(PICMETA_PLUGIN_PATH, TestSupport::PathOf(Library));
        Cases = {{Dir.Write("landscape.tif", Tiff(3000, 2000)), 12, "6.00"},
                 {Dir.Write("landscape.tif", Tiff(3000, 2000)), 13, "1.50"},
                 {Dir.Write("square.tif", Tiff(500, 500)), 12, "0.25"},
                 {Dir.Write("square.tif", Tiff(500, 500)), 13, "1.00"},
                 {Dir.Write("tiny.tif", Tiff(9, 11)), 12, "0"}};
    }

    TestSupport::TTempDir Dir;
    std::string Library;
    std::vector<TTextCase> Cases;
};

TEST_F(FreshLoadTest, DecimalPointFromTheStart)
{
    EXPECT_EXIT(CheckFreshLoad(Library, Cases), ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshLoadTest, DecimalPointWhateverTheRegionalSettings)
{
    // Set up here, so that the child has it whether it is forked from this
    // process or started afresh to run this test up to its statement.
    const TestSupport::TCommaRegionalSettings comma;
    if (!comma.Active())
        GTEST_SKIP() << comma.Why();
    EXPECT_EXIT(
        {
            // Make sure the settings do say comma, or the case proves nothing.
            if (TestSupport::UserDecimalSeparator() != ',') {
                std::fputs("the comma regional settings are not in force", stderr);
                std::fflush(stderr);
                std::_Exit(3);
            }
            CheckFreshLoad(Library, Cases);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
