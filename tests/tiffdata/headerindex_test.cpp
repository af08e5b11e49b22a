// The directory header index on its own, and under a reader: a field is
// given back exactly as it was read (its value and the bytes its read
// delivered), the first fields of a reader are not kept so that ordinary
// files allocate nothing, and a chain walked again reads only those.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/countingstream.h"
#include "tiffdata/header.h"
#include "tiffdata/headerindex.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tools/tiffbuilder/tiffbuilder.h"

namespace {

using TiffData::THeaderIndex;
using TField = THeaderIndex::TField;

// An index past the fields it does not keep.
THeaderIndex Started()
{
    THeaderIndex index;
    for (int32_t k = 0; k < THeaderIndex::kUnindexed; ++k)
        index.Pass();
    return index;
}

TEST(HeaderIndex, KeepsFieldsOnlyPastTheFirstOnes)
{
    THeaderIndex index;
    for (int32_t k = 0; k < THeaderIndex::kUnindexed; ++k) {
        EXPECT_FALSE(index.Keeping()) << k;
        index.Pass();
    }
    EXPECT_TRUE(index.Keeping());
}

TEST(HeaderIndex, GivesBackEachFieldAsItWasRead)
{
    THeaderIndex index = Started();
    struct TCase {
        int64_t Position;
        TField Field;
        THeaderIndex::TKnown Known;
    };
    const std::vector<TCase> cases = {
        {0, TField::Count, {0, 2}},
        {0, TField::Next, {0x12345678, 4}},           // the same place, another field
        {16, TField::Next, {~uint64_t{0}, 8}},        // every bit of a BigTIFF offset
        {1000, TField::Count, {3, 1}},                // a read cut short at the end
        {(int64_t{1} << 58) - 1, TField::Next, {5, 0}},  // the last place kept, nothing delivered
    };
    for (const TCase& c : cases)
        index.Add(c.Position, c.Field, c.Known);
    for (const TCase& c : cases) {
        THeaderIndex::TKnown known;
        ASSERT_TRUE(index.Find(c.Position, c.Field, known)) << c.Position;
        EXPECT_EQ(known.Value, c.Known.Value) << c.Position;
        EXPECT_EQ(known.Length, c.Known.Length) << c.Position;
    }
    THeaderIndex::TKnown known;
    EXPECT_FALSE(index.Find(16, TField::Count, known));
    EXPECT_FALSE(index.Find(1, TField::Count, known));
    // Places past any file are not kept.
    index.Add(int64_t{1} << 58, TField::Count, {1, 2});
    EXPECT_FALSE(index.Find(int64_t{1} << 58, TField::Count, known));
}

TEST(HeaderIndex, KeepsAtMostItsLimitAndLosesNoneAsItGrows)
{
    THeaderIndex index = Started();
    const auto count = static_cast<int64_t>(THeaderIndex::kMaxFields);
    for (int64_t k = 0; k < count + 100; ++k)
        index.Add(k * 6, TField::Next, {static_cast<uint64_t>(k), 4});
    THeaderIndex::TKnown known;
    for (int64_t k = 0; k < count; ++k) {
        ASSERT_TRUE(index.Find(k * 6, TField::Next, known)) << k;
        ASSERT_EQ(known.Value, static_cast<uint64_t>(k));
    }
    EXPECT_FALSE(index.Find(count * 6, TField::Next, known));
}

// A chain of 300 directories walked twice: the second walk reads from the
// stream only the fields that the index does not keep (and the entries of
// the directory it loads), and counts the same.
TEST(HeaderIndex, AChainWalkedAgainIsNotReadAgain)
{
    TiffBuilder::TTiffBuilder b;
    for (int k = 0; k < 300; ++k) {
        const int d = b.AddIfd();
        b.Long(d, TiffData::Tag::ImageWidth, {10});
    }
    const TiffBuilder::TBytes bytes = b.Build();
    TiffData::TMemoryStream memory(bytes);
    TestSupport::TCountingStream stream(memory);
    const TiffData::THeader header = TiffData::ReadHeader(stream);
    ASSERT_TRUE(header.Tiff);
    TiffData::TDirectoryReader reader;
    TiffData::ConfigureReader(reader, stream, header);

    int32_t frames = 0;
    const int64_t before = stream.Reads;
    ASSERT_TRUE(reader.ReadIFD(0, header.FirstOffset, frames));
    const int64_t first = stream.Reads - before;
    EXPECT_EQ(frames, 300);
    ASSERT_TRUE(reader.ReadIFD(0, header.FirstOffset, frames));
    const int64_t second = stream.Reads - before - first;
    EXPECT_EQ(frames, 300);
    EXPECT_GE(first, 600);
    EXPECT_LE(second, THeaderIndex::kUnindexed + 1) << "the fields not kept, and the loaded directory's entries";
}

}  // namespace
