// The seekable byte stream over an open file: it must answer exactly as the
// memory stream over the same bytes does, read buffer or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "plugin/filestream.h"
#include "tests/support/filestreams.h"
#include "tests/support/pluginhost.h"
#include "tiffdata/stream.h"

namespace {

using TiffData::TSeekOrigin;

class FileStreamTest : public ::testing::Test {
protected:
    void Open(const std::vector<uint8_t>& bytes)
    {
        Bytes = bytes;
        const std::string path = Dir.Write("data.bin", Bytes);
        Platform::TSystemError error = 0;
        File = Platform::OpenForReading(Platform::TSystemName(Platform::Utf8ToUtf16(path)), error);
        ASSERT_TRUE(File.IsOpen()) << Platform::SystemErrorText(error);
    }

    TestSupport::TTempDir Dir;
    std::vector<uint8_t> Bytes;
    Platform::TFile File;
    // A read buffer as an earlier stream left it: none of these bytes may
    // come out of this stream.
    std::unique_ptr<Plugin::TFileStream::TBuffer> Buffer = [] {
        auto buffer = std::make_unique<Plugin::TFileStream::TBuffer>();
        buffer->fill(0xA5);
        return buffer;
    }();
};

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<uint8_t>((k * 7 + k / 251) & 0xFF);
    return bytes;
}

TEST_F(FileStreamTest, ReadsSeeksAndSize)
{
    Open(Pattern(100));
    Plugin::TFileStream s(File, *Buffer);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 0);

    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_EQ(s.Seek(96, TSeekOrigin::Begin), 96);
    EXPECT_EQ(s.Read(buffer, 16), 4);  // a short read delivers what there is
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(Bytes.begin() + 96, Bytes.end()));
    EXPECT_EQ(buffer[4], 0xEE);  // bytes beyond those delivered are untouched
    EXPECT_EQ(s.Position(), 100);
    EXPECT_EQ(s.Read(buffer, 16), 0);  // at the end

    EXPECT_EQ(s.Seek(1000, TSeekOrigin::Begin), 1000);  // beyond the end is allowed
    EXPECT_EQ(s.Read(buffer, 16), 0);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::Begin), -1);  // before the start fails
    EXPECT_EQ(s.Position(), 1000);                   // and leaves the position
    EXPECT_EQ(s.Seek(-1001, TSeekOrigin::Current), -1);
    EXPECT_EQ(s.Seek(-101, TSeekOrigin::End), -1);
    EXPECT_EQ(s.Position(), 1000);
    EXPECT_EQ(s.Seek(-10, TSeekOrigin::End), 90);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 90);
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::Current), -1);  // not representable
    EXPECT_EQ(s.Position(), 90);
    EXPECT_EQ(s.Read(buffer, 0), 0);
    EXPECT_EQ(s.Read(buffer, -5), 0);
    EXPECT_EQ(s.Position(), 90);
}

TEST_F(FileStreamTest, EmptyFile)
{
    Open({});
    Plugin::TFileStream s(File, *Buffer);
    uint8_t buffer[8] = {};
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Read(buffer, 8), 0);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::End), 0);
}

// How much one system read delivers at the most (0: what it is asked), how
// many reads and seeks are compared and how large the largest read is
// (fewer and smaller where each takes many system reads, to stay short of
// the ceiling).
struct TDelivery {
    int64_t PerCall;
    int Steps;
    size_t LargestRead;
};

class FileStreamAgreement : public FileStreamTest, public ::testing::WithParamInterface<TDelivery> {};

// Random reads and seeks across a file larger than the pages kept (so that
// they are replaced), compared with the memory stream operation by
// operation, with system reads that deliver all that is asked and with
// ones cut short, which the stream takes as they come and reads on from.
TEST_P(FileStreamAgreement, AgreesWithTheMemoryStream)
{
    const int64_t size = 2 * static_cast<int64_t>(sizeof(Plugin::TFileStream::TBuffer)) + 123;
    Open(Pattern(static_cast<size_t>(size)));
    TestSupport::TTestFileStream file(File, *Buffer, GetParam().PerCall);
    TiffData::TMemoryStream memory(Bytes);
    std::mt19937_64 random(20240531);
    std::vector<uint8_t> a(GetParam().LargestRead);
    std::vector<uint8_t> b(a.size());
    for (int step = 0; step < GetParam().Steps; ++step) {
        const uint64_t choice = random() % 10;
        if (choice < 3) {
            const auto origin = static_cast<TSeekOrigin>(random() % 3);
            const int64_t offset = static_cast<int64_t>(random() % static_cast<uint64_t>(2 * size)) - size / 2;
            ASSERT_EQ(file.Seek(offset, origin), memory.Seek(offset, origin)) << "step " << step;
        } else {
            // Mostly small reads, as a directory walk makes, now and then a large one.
            const int64_t count = choice == 9 ? static_cast<int64_t>(random() % a.size())
                                              : static_cast<int64_t>(random() % 24);
            std::fill(a.begin(), a.end(), 0x5A);
            std::fill(b.begin(), b.end(), 0x5A);
            const int64_t got = file.Read(a.data(), count);
            ASSERT_EQ(got, memory.Read(b.data(), count)) << "step " << step;
            ASSERT_EQ(a, b) << "step " << step;
        }
        ASSERT_EQ(file.Position(), memory.Position()) << "step " << step;
    }
    EXPECT_EQ(file.Size(), size);
    EXPECT_FALSE(file.NearCeiling()) << "the comparison must stay short of the ceiling: " << file.Calls << " reads";
}

INSTANTIATE_TEST_SUITE_P(Deliveries, FileStreamAgreement,
                         ::testing::Values(TDelivery{0, 1500, 65536}, TDelivery{4096 + 7, 1500, 65536},
                                           TDelivery{511, 600, 65536}, TDelivery{64, 100, 200}));

}  // namespace
