// The memory stream: short reads, seeks past the end and before the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tiffdata/stream.h"

namespace {

using TiffData::TMemoryStream;
using TiffData::TSeekOrigin;

// Each value is its offset plus 1, so a byte that was read tells where it came from.
const std::vector<uint8_t> kFive = {1, 2, 3, 4, 5};

TEST(MemoryStream, ShortReadDeliversWhatThereIsAndLeavesTheRest)
{
    TMemoryStream s(kFive);
    s.Seek(3, TSeekOrigin::Begin);
    // 0xEE does not occur in kFive, so bytes the read must leave alone stay recognisable.
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(s.Read(buffer, 4), 2);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_EQ(s.Position(), 5);
    // At the end a read returns 0 rather than a negative number, and the buffer keeps the 4 from
    // before.
    EXPECT_EQ(s.Read(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 4);
}

TEST(MemoryStream, SeekBeyondTheEndIsAllowedAndReadsNothing)
{
    TMemoryStream s(kFive);
    EXPECT_EQ(s.Seek(100, TSeekOrigin::Begin), 100);
    EXPECT_EQ(s.Position(), 100);
    uint8_t b = 0xEE;
    EXPECT_EQ(s.Read(&b, 1), 0);
    EXPECT_EQ(b, 0xEE);
    // The empty read must not pull the position back to the size, 5.
    EXPECT_EQ(s.Position(), 100);
}

TEST(MemoryStream, SeekBeforeTheStartFailsAndKeepsThePosition)
{
    TMemoryStream s(kFive);
    s.Seek(2, TSeekOrigin::Begin);
    // From position 2 of 5 bytes, this seek and the next two all aim at -1, the nearest target
    // that must fail.
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::Begin), -1);
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::Current), -1);
    EXPECT_EQ(s.Seek(-6, TSeekOrigin::End), -1);
    // 2 + INT64_MIN still fits in 64 bits, so this is a far negative target, not an overflow.
    EXPECT_EQ(s.Seek(INT64_MIN, TSeekOrigin::Current), -1);
    EXPECT_EQ(s.Position(), 2);
}

TEST(MemoryStream, SeekThatCannotBeRepresentedFails)
{
    TMemoryStream s(kFive);
    // The start must be above 0, or adding INT64_MAX would not overflow.
    s.Seek(10, TSeekOrigin::Begin);
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::Current), -1);
    EXPECT_EQ(s.Position(), 10);
}

TEST(MemoryStream, SeekFromEachOrigin)
{
    TMemoryStream s(kFive);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::Begin), 1);
    EXPECT_EQ(s.Seek(2, TSeekOrigin::Current), 3);
    // Offsets from the end add to the size: 5 - 1 = 4, the last byte.
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::End), 4);
    uint8_t b = 0;
    EXPECT_EQ(s.Read(&b, 1), 1);
    EXPECT_EQ(b, 5);
}

TEST(MemoryStream, SizeLeavesThePositionAlone)
{
    TMemoryStream s(kFive);
    s.Seek(3, TSeekOrigin::Begin);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 3);
}

TEST(MemoryStream, EmptyStream)
{
    TMemoryStream s({});
    EXPECT_EQ(s.Size(), 0);
    uint8_t b = 0;
    EXPECT_EQ(s.Read(&b, 1), 0);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::End), 0);
}

}  // namespace
