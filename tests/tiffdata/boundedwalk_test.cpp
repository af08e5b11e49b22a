// What keeps one reader's work bounded: a load that stops at its directory
// (LoadIFD), where a value read comes from (ValuePlace), the allowance of
// steps (StepBudget: directory turns and runs of 64 entries) and the limit
// of offsets that a loop check remembers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/countingstream.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/layouts.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/byteorder.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace {

using TiffBuilder::TBytes;
using TestSupport::TLayout;
using TiffBuilder::TTiffBuilder;
using TiffData::TDirectoryReader;

// A chain of count directories, each with ImageWidth 1, 2, 3, ...
TTiffBuilder Chain(const TLayout& l, int count)
{
    TTiffBuilder b(l.BigEndian, l.BigTiff);
    for (int k = 0; k < count; ++k) {
        const int d = b.AddIfd();
        b.Long(d, Tag::ImageWidth, {static_cast<uint32_t>(k + 1)});
        b.Long(d, Tag::ImageLength, {1});
    }
    return b;
}

void Configure(TDirectoryReader& reader, TiffData::TByteStream& stream, const TLayout& l)
{
    reader.Stream = &stream;
    reader.LittleEndian = !l.BigEndian;
    reader.BigTiff = l.BigTiff;
}

class BoundedWalk : public ::testing::TestWithParam<TLayout> {};

// LoadIFD loads what ReadIFD loads at the same position, and reads none of
// the chain behind it: a chain of 1,000 directories costs no more to load
// from than one of 3.
TEST_P(BoundedWalk, LoadIFDStopsAtTheLoadedDirectory)
{
    const TLayout l = GetParam();
    const TTiffBuilder b = Chain(l, 1000);
    const TBytes bytes = b.Build();
    for (const int32_t index : {0, 2}) {
        TiffData::TMemoryStream memory(bytes);
        TestSupport::TCountingStream stream(memory);
        TDirectoryReader reader;
        Configure(reader, stream, l);
        ASSERT_TRUE(reader.LoadIFD(index, static_cast<int64_t>(b.OffsetOf(0))));
        EXPECT_EQ(reader.ReadInteger(Tag::ImageWidth, 0, 0), index + 1);
        const int64_t dirSize = l.BigTiff ? 8 + 2 * 20 + 8 : 2 + 2 * 12 + 4;
        EXPECT_LE(stream.BytesRead, (index + 1) * dirSize) << "index " << index;

        int32_t count = 0;
        TDirectoryReader whole;
        Configure(whole, stream, l);
        ASSERT_TRUE(whole.ReadIFD(index, static_cast<int64_t>(b.OffsetOf(0)), count));
        EXPECT_EQ(count, 1000);
        EXPECT_EQ(whole.ReadInteger(Tag::ImageWidth, 0, 0), index + 1);
    }
}

// Out of a budget of three steps, a walk reads three directories and ends
// there, counting them, as at a loop; a lookup past the kept entries finds
// nothing once the budget is spent.
TEST_P(BoundedWalk, StepBudgetEndsWalksAndLookups)
{
    const TLayout l = GetParam();
    const TTiffBuilder chain = Chain(l, 10);
    const TBytes bytes = chain.Build();
    TiffData::TMemoryStream stream(bytes);
    TDirectoryReader reader;
    Configure(reader, stream, l);
    reader.StepBudget = 3;
    int32_t count = 0;
    EXPECT_TRUE(reader.ReadIFD(0, static_cast<int64_t>(chain.OffsetOf(0)), count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reader.StepBudget, 0);
    EXPECT_FALSE(reader.LoadIFD(0, static_cast<int64_t>(chain.OffsetOf(0))));

    // 300 entries: the first kept, the last (tag 299 + 1000) read from the stream.
    TTiffBuilder wide(l.BigEndian, l.BigTiff);
    const int d = wide.AddIfd();
    for (uint16_t k = 0; k < 300; ++k)
        wide.Short(d, static_cast<uint16_t>(1000 + k), {k});
    const TBytes wideBytes = wide.Build();
    TiffData::TMemoryStream wideStream(wideBytes);
    TDirectoryReader wideReader;
    Configure(wideReader, wideStream, l);
    ASSERT_TRUE(wideReader.ReadIFD(0, static_cast<int64_t>(wide.OffsetOf(0)), count));
    EXPECT_EQ(wideReader.FindTag(1299), 299);
    wideReader.StepBudget = 0;
    EXPECT_EQ(wideReader.FindTag(1000), 0);
    EXPECT_EQ(wideReader.FindTag(1299), -1);
}

// A chain of count directories at falling offsets (the walk meets the one
// written last first), whose last directory leads back to the one met
// loopTo-th (from 0): falling offsets fill the loop check's small set and
// the rest of the walk runs its cycle search.
TTiffBuilder FallingLoop(const TLayout& l, int count, int loopTo)
{
    TTiffBuilder b(l.BigEndian, l.BigTiff);
    std::vector<int> dirs;
    for (int k = 0; k < count; ++k) {
        dirs.push_back(b.AddIfd());
        b.Long(dirs.back(), Tag::ImageWidth, {static_cast<uint32_t>(count - k)});
        b.Long(dirs.back(), Tag::ImageLength, {1});
    }
    for (int k = count - 1; k > 0; --k)
        b.NextDir(dirs[static_cast<size_t>(k)], dirs[static_cast<size_t>(k - 1)]);
    b.NextDir(dirs[0], dirs[static_cast<size_t>(count - 1 - loopTo)]);
    b.FirstOffset(b.OffsetOf(dirs.back()));
    return b;
}

// A looping chain walked with every step budget from none to past what the
// whole walk needs, its cycle search included, and (for a loop into the
// middle) with every limit of the reader's work likewise: each walk ends (a
// walk that goes on past many times its work fails on its stream's limit),
// counts no more than the whole walk, and never less than with a smaller
// allowance, and ends early only with its allowance spent; given enough,
// it counts the whole chain.
TEST_P(BoundedWalk, LoopingChainUnderEveryBudget)
{
    constexpr int kCount = 400;
    const TLayout l = GetParam();
    for (const int loopTo : {0, kCount / 2, kCount - 1}) {
        const TTiffBuilder b = FallingLoop(l, kCount, loopTo);
        const TBytes bytes = b.Build();
        const auto start = static_cast<int64_t>(b.OffsetOf(kCount - 1));
        enum class TLimit { StepBudget, Work };
        for (const TLimit limit : {TLimit::StepBudget, TLimit::Work}) {
            if (limit == TLimit::Work && loopTo != kCount / 2)
                continue;
            // What the whole walk takes of the limit.
            int64_t needed = 0;
            {
                TiffData::TMemoryStream stream(bytes);
                TDirectoryReader reader;
                Configure(reader, stream, l);
                int32_t count = 0;
                reader.StepBudget = 1 << 30;
                ASSERT_TRUE(reader.ReadIFD(0, start, count));
                ASSERT_EQ(count, kCount) << "loop to " << loopTo;
                needed = limit == TLimit::StepBudget ? (1 << 30) - reader.StepBudget : reader.Work.StepsTaken();
            }
            int32_t previous = 0;
            for (int64_t allowed = 0; allowed <= needed + 2; ++allowed) {
                TiffData::TMemoryStream memory(bytes);
                TestSupport::TCountingStream stream(memory, 100 * needed);
                TDirectoryReader reader;
                Configure(reader, stream, l);
                if (limit == TLimit::StepBudget)
                    reader.StepBudget = allowed;
                else
                    reader.Work.Start(allowed);
                int32_t count = 0;
                bool loaded = false;
                ASSERT_NO_THROW(loaded = reader.ReadIFD(0, start, count))
                    << "loop to " << loopTo << ": no end with " << allowed << " allowed";
                EXPECT_EQ(loaded, allowed >= (limit == TLimit::StepBudget ? 1 : 2)) << allowed;
                EXPECT_LE(count, kCount) << "loop to " << loopTo << ", " << allowed << " allowed";
                EXPECT_GE(count, previous) << "loop to " << loopTo << ", " << allowed << " allowed";
                // A walk cut short ran out of its allowance: no repeat that is not one ended it.
                if (count < kCount) {
                    EXPECT_TRUE(reader.StepBudget == 0 || reader.Work.Spent())
                        << "loop to " << loopTo << ": stopped at " << count << " with " << allowed << " allowed";
                }
                if (allowed >= needed) {
                    EXPECT_EQ(count, kCount) << "loop to " << loopTo << ", " << allowed << " allowed";
                }
                previous = count;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BoundedWalk,
                         ::testing::Values(TestSupport::kClassicLE, TestSupport::kClassicBE, TestSupport::kBigLE,
                                           TestSupport::kBigBE),
                         [](const ::testing::TestParamInfo<TLayout>& p) { return std::string(p.param.Name); });

// Where value n of an entry is read from: inline values and indexes past
// the count nowhere, out-of-line values from their offset, or from where
// the stream stands when the offset's seek fails (BigTIFF offsets of 2^63
// and above, a negative base).
TEST(ValuePlace, InlineOffsetOrWhereTheStreamStands)
{
    using Place = TiffData::TValuePlace;
    TDirectoryReader classic;
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Short), 2, 0}, 1), Place::Inline);     // two SHORTs fit 4 bytes
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Short), 3, 100}, 2), Place::Offset);   // three do not
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Short), 3, 100}, 3), Place::Inline);   // past the count: nothing is read
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long), 2, 0xFFFFFFF0u}, 1), Place::Offset);  // beyond any end, but a seek goes there
    classic.BaseOffset = -1000;
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long), 2, 100}, 0), Place::AtPosition);
    EXPECT_EQ(classic.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long), 2, 1000}, 0), Place::Offset);

    TDirectoryReader big;
    big.BigTiff = true;
    EXPECT_EQ(big.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long), 2, 0x8000000000000000ull}, 0), Place::Inline);  // two LONGs fit 8 bytes
    EXPECT_EQ(big.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long8), 2, 0x8000000000000000ull}, 0), Place::AtPosition);
    EXPECT_EQ(big.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long8), 2, 0x7FFFFFFFFFFFFFFCull}, 1), Place::AtPosition);  // the second value's place wraps
    EXPECT_EQ(big.ValuePlace({Tag::ImageWidth, Code(TFieldType::Long8), 2, 0x7FFFFFFFFFFFFFFCull}, 0), Place::Offset);
}

// Runs of empty directories where seeks fail are told from cycles by the
// positions they are read at. A run that no seek reaches is read at rising
// positions, whatever its offsets, and needs nothing remembered. Pairs
// walked backward fall back at every pair, so each position is remembered:
// up to the limit the run is followed to the directory behind it; a longer
// one ends like a loop.
TEST(RememberedOffsets, EmptyRunsUpToTheLimit)
{
    constexpr uint32_t kLimit = TiffData::kMaxRememberedOffsets;
    for (const auto& [file, loads] : {std::pair{TestSupport::UnseekableEmptyRun(kLimit + 10, true), true},
                                      std::pair{TestSupport::UnseekableEmptyPairs(kLimit / 2), true},
                                      std::pair{TestSupport::UnseekableEmptyPairs(kLimit / 2 + 1), false}}) {
        TiffData::TMemoryStream stream(file.Bytes);
        TDirectoryReader reader;
        reader.Stream = &stream;
        reader.BigTiff = true;
        int32_t count = 0;
        const auto start = static_cast<int64_t>(TiffData::LoadLE64(file.Bytes.data() + 8));
        EXPECT_EQ(reader.ReadIFD(0, start, count), loads) << file.Name;
        EXPECT_EQ(count, loads ? 1 : 0) << file.Name;
        EXPECT_EQ(reader.ReadInteger(256, 0, 0), loads ? 640 : 0) << file.Name;
    }
}

}  // namespace
