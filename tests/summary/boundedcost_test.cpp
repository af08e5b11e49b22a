// One analysis costs bounded memory and work linear in the file's size,
// whatever its counts and offsets claim: crafted files claiming huge entry
// and value counts, a million SubIFDs, SubIFDs that each start a long chain,
// a million directories, offsets far beyond the end. The work is counted,
// not timed: the reads, bytes and seeks that the analysis asks of its
// stream, and the allocations and the most bytes in use, counted by
// replacing operator new for this test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/regressionfiles.h"
#include "summary/analysis.h"
#include "tests/support/countingstream.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/peakallocation.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/loopcheck.h"
#include "tiffdata/tags.h"
#include "tiffdata/workcounter.h"

namespace Tag = TiffData::Tag;

namespace {

using TestSupport::kAnalysisBytes;
using TestSupport::kAnalysisOperations;
using TestSupport::kAnalysisReads;
using TestSupport::THostileFile;

// The most that one analysis may have in use at once.
constexpr int64_t kMemoryCap = 4 << 20;
// Allocations of one analysis: the reader reuses its storage from one walk
// to the next, and its loop check's set grows by doubling up to its limit.
constexpr int64_t kAllocationCap = 64;

struct TCase {
    std::function<THostileFile()> Make;
    // What the record must say, from how the file was made.
    bool Valid = true;
    std::optional<int32_t> Width;
    std::optional<int32_t> Height;
    std::optional<int32_t> Frames;
};

struct TCost {
    int64_t PeakBytes = 0;
    int64_t Allocations = 0;
    int64_t Reads = 0;
    int64_t BytesRead = 0;
    int64_t Seeks = 0;
};

TCost Analyse(const TiffBuilder::TBytes& bytes, Summary::TPicmeta& info)
{
    TiffData::TMemoryStream memory(bytes);
    TestSupport::TCountingStream stream(memory);
    const auto allocation = TestSupport::PeakAllocation::During([&] { Summary::AnalyzeImage(stream, info); });
    return {allocation.PeakBytes, allocation.Count, stream.Reads, stream.BytesRead, stream.Seeks};
}

class BoundedCost : public ::testing::TestWithParam<TCase> {};

TEST_P(BoundedCost, AnalysisStaysWithinMemoryAndReads)
{
    const THostileFile file = GetParam().Make();
    Summary::TPicmeta info;
    const TCost cost = Analyse(file.Bytes, info);
    std::cout << "[   COST   ] " << file.Name << " (" << file.Bytes.size() << " bytes): peak " << cost.PeakBytes
              << " bytes in use, " << cost.Allocations << " allocations, " << cost.Reads << " reads of "
              << cost.BytesRead << " bytes, " << cost.Seeks << " seeks\n";

    EXPECT_EQ(info.Valid, GetParam().Valid) << file.Name;
    if (GetParam().Width) {
        EXPECT_EQ(info.Width, *GetParam().Width) << file.Name;
    }
    if (GetParam().Height) {
        EXPECT_EQ(info.Height, *GetParam().Height) << file.Name;
    }
    if (GetParam().Frames) {
        EXPECT_EQ(info.Frames, *GetParam().Frames) << file.Name;
    }
    const auto size = static_cast<int64_t>(file.Bytes.size());
    EXPECT_LE(cost.PeakBytes, kMemoryCap) << file.Name;
    EXPECT_LE(cost.Allocations, kAllocationCap) << file.Name;
    EXPECT_LE(cost.Reads, kAnalysisReads.For(size)) << file.Name << ": reads at most " << kAnalysisReads;
    EXPECT_LE(cost.Seeks, kAnalysisReads.For(size)) << file.Name << ": seeks at most " << kAnalysisReads;
    EXPECT_LE(cost.BytesRead, kAnalysisBytes.For(size)) << file.Name << ": bytes at most " << kAnalysisBytes;
}

using namespace TestSupport;

INSTANTIATE_TEST_SUITE_P(
    HostileFiles, BoundedCost,
    ::testing::Values(
        TCase{AllEntriesPresent, true, 640, 480, 1},
        // The entries run past the end: loaded, but not counted as a frame.
        TCase{ClassicCountPastEnd, true, 640, 480, 0},
        TCase{BigTiffCountHuge, true, 640, 480, 0},
        TCase{BigTiffValueCountsHuge, true, {}, {}, 1},
        TCase{DngSubIfdCountHuge, true, 80, 60, 1},
        // Walks that pass the same directories or entries again: within the
        // steps that the sub-directory walks are allowed (kSubDirectorySteps,
        // 65,536 directory turns and runs of 64 entries) the result is the
        // one of walking them all; past them the selection ends as at a
        // sub-directory that cannot be loaded, with the record's defaults.
        TCase{[] { return DngManySubIfds(20000); }, true, 80, 60, 1},
        TCase{[] { return DngManySubIfds(1000000); }, true, 0, 0, 1},
        TCase{[] { return DngSubIfdsIntoLongChain(300); }, true, 80, 60, 1},
        TCase{[] { return DngSubIfdsIntoLongChain(100000); }, true, 0, 0, 1},
        TCase{[] { return DngSubIfdsIntoEmptyRun(200, 200); }, true, 80, 60, 1},
        TCase{[] { return DngSubIfdsIntoEmptyRun(20000, 20000); }, true, 0, 0, 1},
        TCase{[] { return DngSubIfdsIntoChainReadAtPosition(200); }, true, 80, 60, 1},
        TCase{[] { return DngSubIfdsIntoChainReadAtPosition(20000); }, true, {}, {}, 1},
        TCase{[] { return DngSubIfdsIntoWideDirectory(20); }, true, 80, 60, 1},
        TCase{[] { return DngSubIfdsIntoWideDirectory(200); }, true, 0, 0, 1},
        TCase{[] { return DngSubIfdsIntoWideDirectory(20000); }, true, 0, 0, 1},
        // The steps of one analysis count a chain two a directory; a falling
        // chain's cycle search runs out of them, and the walk ends where it
        // began, behind the offsets stored before it.
        TCase{[] { return LongChain(200000, false); }, true, 1, 1, 200000},
        TCase{[] { return LongChain(1000000, false); }, true, 1, 1, TiffData::TWorkCounter::kLimit / 2},
        TCase{[] { return LongChain(50000, true); }, true, 50000, 1, 50000},
        TCase{[] { return LongChain(1000000, true); }, true, 1000000, 1, TiffData::kKeysBeforeSearch + 1},
        TCase{OffsetsBeyondEnd, true, 640, 480, 1},
        // Empty directories that no seek reaches are read at rising
        // positions, whatever their offsets: nothing is remembered.
        TCase{[] { return UnseekableEmptyRun(250000, false); }, true, 640, 480, 1},
        TCase{[] { return UnseekableEmptyRun(250000, true); }, true, 640, 480, 1},
        // Positions that fall back must be remembered: up to the loop
        // check's limit the run is followed to its directory; a longer one
        // ends like a loop, with nothing loaded.
        TCase{[] { return UnseekableEmptyPairs(TiffData::kMaxRememberedOffsets / 2 - 500); }, true, 640, 480, 1},
        TCase{[] { return UnseekableEmptyPairs(125000); }, false, {}, {}, 0},
        // Each of 10,000 short walks starts a key set after the main walk
        // has filled the table with 60,000 positions; 100,000 of them spend
        // the sub-directory walks' steps.
        TCase{[] { return DngSubIfdsAfterAFullKeyTable(30000, 10000); }, true, 80, 60, 1},
        TCase{[] { return DngSubIfdsAfterAFullKeyTable(30000, 100000); }, true, 0, 0, 1}));

// The DNGs whose walks into a looping chain spend the sub-directory walks'
// allowance inside the cycle search, one of them once a hang: for SubIFDs
// counts, chain lengths and loop targets, paddings that move the point
// where the allowance runs out across a whole walk. Every one is answered,
// within the reads and seeks that the analyses of the other crafted files
// keep to, and far within what the bound on an analysis's work allows (a
// loop that reads or seeks without end fails on the stream's limit).
TEST(BoundedCostLoopingChains, EveryDngIntoALoopingChainIsAnswered)
{
    struct TFamily {
        uint32_t Count;
        uint32_t Length;
        uint32_t PaddingStep;
        uint32_t Paddings;
    };
    int answered = 0;
    for (const TFamily f : {TFamily{40, 1000, 200, 40}, TFamily{60, 400, 42, 80}, TFamily{2, 1000, 4000, 2}}) {
        for (const uint32_t loopTo : {0u, f.Length / 2 - 1, f.Length - 1}) {
            for (uint32_t padding = 0; padding <= f.PaddingStep * f.Paddings; padding += f.PaddingStep) {
                const THostileFile file = TestSupport::DngSubIfdsIntoLoopingChain(f.Count, f.Length, loopTo, padding);
                const auto size = static_cast<int64_t>(file.Bytes.size());
                TiffData::TMemoryStream memory(file.Bytes);
                TestSupport::TCountingStream stream(memory, 2 * kAnalysisOperations.For(size));
                Summary::TPicmeta info;
                ASSERT_NO_THROW(Summary::AnalyzeImage(stream, info)) << file.Name;
                ASSERT_FALSE(stream.RanAway) << file.Name;
                EXPECT_TRUE(info.Valid) << file.Name;
                EXPECT_EQ(info.Format, u"DNG") << file.Name;
                EXPECT_EQ(info.Frames, 1) << file.Name;
                EXPECT_LE(stream.Reads, kAnalysisReads.For(size)) << file.Name;
                EXPECT_LE(stream.Seeks, kAnalysisReads.For(size)) << file.Name;
                ++answered;
            }
        }
    }
    // The file once found to hang, kept among the fuzz regressions, is one of them.
    const auto kept = FuzzChecks::RegressionFiles();
    const auto hang = std::find_if(kept.begin(), kept.end(), [](const FuzzChecks::TRegressionFile& f) {
        return f.Name.find("looping-chain-allowance-spent-in-the-cycle-search") != std::string::npos;
    });
    ASSERT_NE(hang, kept.end());
    EXPECT_EQ(hang->Bytes, TestSupport::DngSubIfdsIntoLoopingChain(40, 1000, 499, 3800).Bytes);
    std::cout << "[   COST   ] " << answered << " DNGs into looping chains answered\n";
}

// A stream of size bytes that are all zero but for one region.
class TSparseStream final : public TiffData::TByteStream {
public:
    TSparseStream(int64_t size, int64_t regionAt, TiffBuilder::TBytes region)
        : StreamSize(size), RegionAt(regionAt), Region(std::move(region))
    {
    }
    void PutHeader(const TiffBuilder::TBytes& header) { Header = header; }

    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = std::max<int64_t>(0, std::min(count, StreamSize - Pos));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < n; ++k)
            out[k] = At(Pos + k);
        Pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override
    {
        const int64_t target = TiffData::SeekTarget(Pos, StreamSize, offset, origin);
        if (target >= 0)
            Pos = target;
        return target;
    }
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return StreamSize; }

private:
    uint8_t At(int64_t p) const
    {
        if (p < static_cast<int64_t>(Header.size()))
            return Header[static_cast<size_t>(p)];
        if (p >= RegionAt && p - RegionAt < static_cast<int64_t>(Region.size()))
            return Region[static_cast<size_t>(p - RegionAt)];
        return 0;
    }

    int64_t StreamSize;
    int64_t RegionAt;
    TiffBuilder::TBytes Region;
    TiffBuilder::TBytes Header;
    int64_t Pos = 0;
};

// A BigTIFF stream of 5 GiB whose chain of count directories lies past
// 4 GiB and runs backward: each next offset names the directory before.
// Over 4 GiB an offset's low 32 bits (the loop check's key) do not tell it
// apart from every other, so the chain cannot be followed again from its
// keys and the falling keys must be remembered.
TSparseStream BackwardChainOver4GiB(int32_t count)
{
    using namespace TestSupport::Hostile;
    constexpr int64_t kRegionAt = (int64_t{1} << 32) + 4096;
    TiffBuilder::TTiffBuilder b(false, true);
    b.Origin(kRegionAt);
    for (int32_t k = 0; k < count; ++k) {
        const int d = Dir(b, {{Tag::ImageWidth, kLong, 1, static_cast<uint64_t>(k) + 1}, {Tag::ImageLength, kLong, 1, 1}});
        if (k == 0)
            b.NextOffset(d, 0);
        else
            b.NextDir(d, d - 1);
    }
    b.FirstOffset(b.OffsetOf(count - 1));
    TiffBuilder::TTiffBuilder::TParts parts = b.BuildParts();
    TSparseStream stream(5 * (int64_t{1} << 30), kRegionAt, std::move(parts.Directories));
    stream.PutHeader(parts.Header);
    return stream;
}

TEST(BoundedCostOver4GiB, BackwardChainUpToTheLimitIsCountedWhole)
{
    const int32_t count = TiffData::kMaxRememberedOffsets - 1000;
    TSparseStream stream = BackwardChainOver4GiB(count);
    Summary::TPicmeta info;
    const int64_t peak = TestSupport::PeakAllocation::PeakDuring([&] { Summary::AnalyzeImage(stream, info); });
    std::cout << "[   COST   ] backward chain of " << count << " directories over 4 GiB: peak " << peak << " bytes\n";
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Frames, count);
    EXPECT_EQ(info.Width, count);
    EXPECT_LE(peak, kMemoryCap);
}

TEST(BoundedCostOver4GiB, LongerBackwardChainEndsAtTheLimit)
{
    const int32_t count = 4 * TiffData::kMaxRememberedOffsets;
    TSparseStream stream = BackwardChainOver4GiB(count);
    Summary::TPicmeta info;
    const int64_t peak = TestSupport::PeakAllocation::PeakDuring([&] { Summary::AnalyzeImage(stream, info); });
    std::cout << "[   COST   ] backward chain of " << count << " directories over 4 GiB: peak " << peak << " bytes\n";
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Width, count);  // the first directory is loaded all the same
    EXPECT_GT(info.Frames, TiffData::kMaxRememberedOffsets);
    EXPECT_LT(info.Frames, count);
    EXPECT_LE(peak, kMemoryCap);
}

// A reader whose offsets count from before the stream's start (a negative
// BaseOffset, which only direct users of the reader set): its walks cannot
// be followed again from their offsets, so its loop check remembers every
// offset, up to its limit. A chain of 200,000 directories stays bounded;
// the walk counts what the limit lets it remember.
TEST(BoundedCostReader, NegativeBaseOffsetChainStaysBounded)
{
    const TestSupport::THostileFile file = TestSupport::LongChain(200000, false);
    // The stream starts 8 bytes into the file: the file's position p is the
    // stream's p - 8, which BaseOffset -8 makes of every offset.
    const std::span<const uint8_t> bytes(file.Bytes.data() + 8, file.Bytes.size() - 8);
    TiffData::TMemoryStream stream(bytes);
    TiffData::TDirectoryReader reader;
    reader.Stream = &stream;
    reader.BaseOffset = -8;
    int32_t count = 0;
    bool loaded = false;
    const int64_t peak = TestSupport::PeakAllocation::PeakDuring([&] { loaded = reader.ReadIFD(0, 8, count); });
    std::cout << "[   COST   ] reader with BaseOffset -8 over " << file.Name << ": peak " << peak << " bytes, "
              << count << " directories counted\n";
    EXPECT_TRUE(loaded);
    EXPECT_EQ(reader.ReadInteger(Tag::ImageWidth, 0, 0), 1);
    EXPECT_GE(count, TiffData::kMaxRememberedOffsets);
    EXPECT_LE(peak, kMemoryCap);
}

// The counter sees what the analysis allocates: a directory of 300 entries
// keeps 256 of them, a few KiB.
TEST(PeakAllocationCounter, SeesTheAnalysisAllocate)
{
    using namespace TestSupport::Hostile;
    TiffBuilder::TTiffBuilder b;
    std::vector<TEntry> entries = kImage;
    for (uint16_t k = 2; k < 300; ++k)
        entries.push_back({static_cast<uint16_t>(1000 + k), kShort, 1, k});
    Dir(b, entries);
    Summary::TPicmeta info;
    const TCost cost = Analyse(b.Build(), info);
    EXPECT_TRUE(info.Valid);
    EXPECT_GE(cost.PeakBytes, 256 * 12);
}

}  // namespace
