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

std::u16string Wide(const std::string& utf8) { return Platform::Utf8ToUtf16(utf8); }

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

}  // namespace
