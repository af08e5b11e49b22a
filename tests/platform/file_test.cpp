// Positioned reads and sizes of a file opened by the platform layer: the
// same contract on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "tests/support/pluginhost.h"

namespace {

// A name of the tests in the system's form, as the requests convert it.
Platform::TSystemName Wide(const std::string& utf8) { return Platform::TSystemName(Platform::Utf8ToUtf16(utf8)); }

class FileTest : public ::testing::Test {
protected:
    TestSupport::TTempDir Dir;
};

TEST_F(FileTest, ReadAtDeliversWhatThereIs)
{
    const std::string path = Dir.Write("data.bin", std::string("0123456789"));
    Platform::TSystemError error = 0;
    const Platform::TFile file = Platform::OpenForReading(Wide(path), error);
    ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
    EXPECT_EQ(file.Size(), 10);

    const struct {
        int64_t Offset;
        int64_t Count;
        std::string Delivered;
    } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {9, 100, "9"}, {10, 4, ""},
                 {1000, 4, ""},  {0, 0, ""},     {-1, 4, ""},  {3, 1, "3"}};
    for (const auto& c : cases) {
        std::string buffer(16, '#');
        const int64_t got = file.ReadAt(c.Offset, buffer.data(), std::min<int64_t>(c.Count, 16));
        EXPECT_EQ(got, static_cast<int64_t>(c.Delivered.size())) << "offset " << c.Offset;
        EXPECT_EQ(buffer, c.Delivered + std::string(16 - c.Delivered.size(), '#')) << "offset " << c.Offset;
    }
    EXPECT_EQ(file.Size(), 10);
}

TEST_F(FileTest, SizeFollowsTheFile)
{
    const std::string path = Dir.Write("data.bin", std::string());
    Platform::TSystemError error = 0;
    const Platform::TFile file = Platform::OpenForReading(Wide(path), error);
    ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
    EXPECT_EQ(file.Size(), 0);
    char c = 0;
    EXPECT_EQ(file.ReadAt(0, &c, 1), 0);
    // Another program writes the file while it is open for reading.
    Dir.Write("data.bin", std::string(70000, 'x'));
    EXPECT_EQ(file.Size(), 70000);
    std::string big(70000, '\0');
    EXPECT_EQ(file.ReadAt(0, big.data(), 70000), 70000);
    EXPECT_EQ(big, std::string(70000, 'x'));
}

// The size that the open found, carried along when the file is moved.
TEST_F(FileTest, SizeAtOpenIsTheSizeThatOpeningFound)
{
    const std::string path = Dir.Write("data.bin", std::string(10, 'a'));
    Platform::TSystemError error = 0;
    Platform::TFile file = Platform::OpenForReading(Wide(path), error);
    ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
    EXPECT_EQ(file.SizeAtOpen(), 10);
    const Platform::TFile moved(std::move(file));
    EXPECT_EQ(moved.SizeAtOpen(), 10);
}

TEST_F(FileTest, ClosedFileReadsNothing)
{
    const std::string path = Dir.Write("data.bin", std::string("0123456789"));
    Platform::TSystemError error = 0;
    Platform::TFile file = Platform::OpenForReading(Wide(path), error);
    ASSERT_TRUE(file.IsOpen()) << Platform::SystemErrorText(error);
    Platform::TFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(moved.IsOpen());
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 0);
    EXPECT_EQ(file.Size(), 0);
    EXPECT_EQ(moved.ReadAt(0, buffer, 4), 4);
    moved.Close();
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.ReadAt(0, buffer, 4), 0);
}

// ---- Names in the system's form -------------------------------------------

// The units of a name in the system's form, up to its terminator.
std::basic_string<Platform::TSystemChar> Units(const Platform::TSystemName& name)
{
    return std::basic_string<Platform::TSystemChar>(name.c_str());
}

// Names kept in the object and names kept on the heap, either side of the
// boundary, ASCII and not (whose system form may be longer than the name).
const std::u16string kNames[] = {u"",
                                 u"a.tif",
                                 u"Bild \u00E4\u20AC.tif",
                                 std::u16string(1023, u'x'),
                                 std::u16string(1024, u'x'),
                                 std::u16string(600, u'\u00E4'),
                                 std::u16string(3000, u'y')};

// A copy, and an assignment over a name of either kind, gives what the
// conversion gave; the terminator is where the size says.
TEST(SystemName, CopiesAndAssignmentsKeepTheConversion)
{
    for (const std::u16string& a : kNames) {
        const Platform::TSystemName fresh(a);
        ASSERT_EQ(Units(fresh).size(), fresh.size()) << a.size() << " units";
        EXPECT_EQ(fresh.empty(), a.empty());
        const Platform::TSystemName copy(fresh);
        EXPECT_EQ(Units(copy), Units(fresh)) << a.size() << " units";
        EXPECT_EQ(copy.size(), fresh.size());
        for (const std::u16string& b : kNames) {
            Platform::TSystemName assigned(b);
            assigned = fresh;
            EXPECT_EQ(Units(assigned), Units(fresh)) << b.size() << " units, then " << a.size();
            EXPECT_EQ(assigned.size(), fresh.size());
            Platform::TSystemName converted(b);
            converted.Assign(a);
            EXPECT_EQ(Units(converted), Units(fresh)) << b.size() << " units, then " << a.size();
            EXPECT_EQ(converted.size(), fresh.size());
        }
    }
}

}  // namespace
