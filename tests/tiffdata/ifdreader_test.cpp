// The directory reader: chain walks (counting, loading, loops, truncation),
// entry queries and typed value reads, in both byte orders and both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/hostilefiles.h"
#include "tests/support/layouts.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace {

using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;
using TiffData::TByteStream;
using TiffData::TDirectoryReader;
using TiffData::TMemoryStream;
using TiffData::TSeekOrigin;

using TestSupport::kBigBE;
using TestSupport::kBigLE;
using TestSupport::kClassicBE;
using TestSupport::kClassicLE;
using TestSupport::TLayout;
const std::vector<TLayout> kAllLayouts = {kClassicLE, kClassicBE, kBigLE, kBigBE};


std::string LayoutName(const ::testing::TestParamInfo<TLayout>& p) { return p.param.Name; }

TTiffBuilder MakeBuilder(const TLayout& l) { return TTiffBuilder(l.BigEndian, l.BigTiff); }

// Decodes an unsigned number of the given width from the file's bytes.
uint64_t Decode(const TBytes& b, size_t at, int width, bool bigEndian)
{
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) {
        const uint64_t byte = at + static_cast<size_t>(k) < b.size() ? b[at + static_cast<size_t>(k)] : 0;
        v |= byte << (bigEndian ? 8 * (width - 1 - k) : 8 * k);
    }
    return v;
}

// The first directory's offset as the header states it.
int64_t HeaderStart(const TBytes& b, const TLayout& l)
{
    return static_cast<int64_t>(l.BigTiff ? Decode(b, 8, 8, l.BigEndian) : Decode(b, 4, 4, l.BigEndian));
}

// A built file opened the way the analysis opens one.
class TOpenFile {
public:
    TOpenFile(TBytes bytes, const TLayout& layout) : Bytes(std::move(bytes)), Stream(Bytes)
    {
        Reader.Stream = &Stream;
        Reader.LittleEndian = !layout.BigEndian;
        Reader.BigTiff = layout.BigTiff;
        Start = HeaderStart(Bytes, layout);
    }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    bool Read(int32_t index) { return Reader.ReadIFD(index, Start, DirCount); }

    TBytes Bytes;
    TMemoryStream Stream;
    TDirectoryReader Reader;
    int64_t Start = 0;
    int32_t DirCount = -99;
};

// Every non-empty directory of the chain tests carries its own number here.
constexpr uint16_t kMarkerTag = 1000;

int MarkedDir(TTiffBuilder& b, uint16_t marker)
{
    const int d = b.AddIfd();
    b.Short(d, kMarkerTag, {marker});
    return d;
}

// The marker of the loaded directory, -1 when nothing is loaded.
int64_t LoadedMarker(TDirectoryReader& r) { return r.ReadInteger(kMarkerTag, 0, -1); }

// Drops the last n bytes of a file.
TBytes Truncated(TBytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

size_t NextOffsetSize(const TLayout& l) { return l.BigTiff ? 8 : 4; }

// ---------------------------------------------------------------------------
// Chain shapes: recipe -> what ReadIFD(Index) loads and counts.

enum TLayouts { kAny, kBigTiffOnly };

struct TChainCase {
    const char* Name;
    TLayouts Layouts;
    TBytes (*Make)(const TLayout&);
    int32_t Index;
    bool Loaded;
    int32_t DirCount;
    int64_t Marker;  // of the loaded directory; -1 when none
};

TBytes ThreeDirs(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    MarkedDir(b, 11);
    MarkedDir(b, 12);
    return b.Build();
}

// The header points far beyond the end of the file.
TBytes StartPastEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    b.FirstOffset(0x100000);
    return b.Build();
}

// The header points exactly at the end of the file.
TBytes StartAtEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const size_t size = b.Build().size();
    b.FirstOffset(size);
    return b.Build();
}

// The only directory names itself as the next one.
TBytes LoopToSelf(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    b.NextDir(d0, d0);
    return b.Build();
}

// The second directory names itself.
TBytes SecondLoopsToSelf(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int d1 = MarkedDir(b, 11);
    b.NextDir(d1, d1);
    return b.Build();
}

// The last of three directories names the first.
TBytes LoopToFirst(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    MarkedDir(b, 11);
    const int d2 = MarkedDir(b, 12);
    b.NextDir(d2, d0);
    return b.Build();
}

// The last of three directories names the second.
TBytes LoopToMiddle(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int d1 = MarkedDir(b, 11);
    const int d2 = MarkedDir(b, 12);
    b.NextDir(d2, d1);
    return b.Build();
}

// The first directory's next offset points into the header.
template <uint64_t kNext>
TBytes NextInHeader(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    MarkedDir(b, 11);
    b.NextOffset(d0, kNext);
    return b.Build();
}

// The first directory's next offset is the file size exactly.
TBytes NextAtEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    MarkedDir(b, 11);
    b.NextOffset(d0, 0);
    b.NextOffset(d0, b.Build().size());
    return b.Build();
}

// The first directory's next offset lies far beyond the file.
TBytes NextFarPastEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    MarkedDir(b, 11);
    b.NextOffset(d0, 0xFFFFFF00u);
    return b.Build();
}

// The last directory's entries end exactly at the end of the file: no next offset.
TBytes EntriesEndAtEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    MarkedDir(b, 11);
    return Truncated(b.Build(), NextOffsetSize(l));
}

// The file ends inside the last directory's second entry.
TBytes EntriesPastEof(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int d1 = MarkedDir(b, 11);
    b.Short(d1, 2000, {7});
    return Truncated(b.Build(), NextOffsetSize(l) + 5);
}

// An empty directory sits between two non-empty ones.
TBytes EmptyBetween(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    b.AddIfd();
    MarkedDir(b, 11);
    return b.Build();
}

// The chain starts with an empty directory.
TBytes EmptyFirst(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    b.AddIfd();
    MarkedDir(b, 10);
    return b.Build();
}

// An empty directory names itself.
TBytes EmptyLoopToSelf(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int e = b.AddIfd();
    b.NextDir(e, e);
    return b.Build();
}

// The chain ends with an empty directory whose next offset is 0.
TBytes EmptyLast(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    b.AddIfd();
    return b.Build();
}

// Two empty directories name each other behind a non-empty one.
TBytes EmptyPairCycle(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int e1 = b.AddIfd();
    const int e2 = b.AddIfd();
    b.NextDir(e2, e1);
    return b.Build();
}

// Three empty directories in a ring behind a non-empty one.
TBytes EmptyRingOfThree(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int e1 = b.AddIfd();
    b.AddIfd();
    const int e3 = b.AddIfd();
    b.NextDir(e3, e1);
    return b.Build();
}

// The whole chain is two empty directories naming each other.
TBytes OnlyEmptyCycle(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int e1 = b.AddIfd();
    const int e2 = b.AddIfd();
    b.NextDir(e2, e1);
    return b.Build();
}

// The whole chain is one empty directory.
TBytes OnlyEmpty(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    b.AddIfd();
    return b.Build();
}

// An empty directory leads back to the first directory, whose next offset is
// that empty directory again: the first directory is met (and counted) twice
// before its repeated next offset ends the walk.
TBytes EmptyBackToFirst(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    const int e = b.AddIfd();
    b.NextDir(e, d0);
    return b.Build();
}

// BigTIFF: a count whose low 32 bits are 0 (only bit 32 set) is an empty directory.
TBytes CountHighBitsOnly(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int e = b.AddIfd();
    b.EntryCount(e, 0x100000000ull);
    MarkedDir(b, 11);
    return b.Build();
}

// BigTIFF: the second directory's count has its low 32 bits negative.
template <uint64_t kCount>
TBytes NegativeCountSecond(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int n = b.AddIfd();
    b.EntryCount(n, kCount);
    MarkedDir(b, 11);
    return b.Build();
}

// BigTIFF: the first directory's count has its low 32 bits negative.
TBytes NegativeCountFirst(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int n = b.AddIfd();
    b.EntryCount(n, 0xFFFFFFFFull);
    MarkedDir(b, 10);
    return b.Build();
}

// BigTIFF next offsets of 2^63 and above are negative as a seek sees them:
// the seek fails, and the directory is read where the stream stands, right
// behind the one that named it. Only where a run of empty directories is
// read at a position met before does it go round for ever.
constexpr uint64_t kNoSeek = 0x8000000000000000ull;

// Four empty directories whose next offsets are U, V, U, W, none of them
// sought to: U comes back while the walk reads elsewhere, which is no cycle.
TBytes UnseekableNextComesBack(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    for (const uint64_t next : {kNoSeek, kNoSeek + 1, kNoSeek, kNoSeek + 2})
        b.NextOffset(b.AddIfd(), next);
    MarkedDir(b, 10);
    return b.Build();
}

// An empty directory names U and so leads to the empty one behind it, which
// names the first again (a true cycle) or its own offset (sought to, it is
// read there again and names itself); behind a directory and before another,
// or alone.
template <bool kBetweenDirectories, bool kNamesItself>
TBytes UnseekablePair(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    if (kBetweenDirectories)
        MarkedDir(b, 10);
    const int e1 = b.AddIfd();
    const int e2 = b.AddIfd();
    b.NextOffset(e1, kNoSeek);
    b.NextDir(e2, kNamesItself ? e2 : e1);
    if (kBetweenDirectories)
        MarkedDir(b, 11);
    return b.Build();
}

// The empty directory read behind the first (through U) names U too: its
// next offset is its own as the walk sees it, which ends the walk.
TBytes UnseekableNextRepeatsItself(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    b.NextOffset(b.AddIfd(), kNoSeek);
    b.NextOffset(b.AddIfd(), kNoSeek);
    MarkedDir(b, 11);
    return b.Build();
}

// Three pairs of empty directories walked backward through the file: the
// first of each pair names an offset no seek reaches (so the second is read
// behind it), the second names the pair before. Without kCycle that offset
// is U at every pair, met again while no position is, and the first pair
// leads to a second directory; with kCycle the offsets differ and the first
// pair names the middle one again: a true cycle through seekable and
// unseekable offsets.
template <bool kCycle>
TBytes MixedRun(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    std::vector<int> pairs;
    for (int k = 0; k < 3; ++k) {
        pairs.push_back(b.AddIfd());
        b.AddIfd();
    }
    const int d1 = MarkedDir(b, 11);
    b.NextDir(d0, pairs[2]);
    for (size_t k = 0; k < 3; ++k) {
        b.NextOffset(pairs[k], kNoSeek + (kCycle ? k : 0));
        b.NextDir(pairs[k] + 1, k > 0 ? pairs[k - 1] : kCycle ? pairs[1] : d1);
    }
    return b.Build();
}

// The last empty directory, the end of the file, names U: the directory
// read at the end of the stream is empty and names 0.
TBytes UnseekableAtTheEnd(const TLayout& l)
{
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    b.NextOffset(b.AddIfd(), kNoSeek);
    return b.Build();
}

const TChainCase kChainCases[] = {
    {"three_dirs_first", kAny, ThreeDirs, 0, true, 3, 10},
    {"three_dirs_middle", kAny, ThreeDirs, 1, true, 3, 11},
    {"three_dirs_last", kAny, ThreeDirs, 2, true, 3, 12},
    {"three_dirs_past_last", kAny, ThreeDirs, 3, false, 3, -1},
    {"three_dirs_negative_index", kAny, ThreeDirs, -1, false, 3, -1},
    {"start_past_eof", kAny, StartPastEof, 0, false, 0, -1},
    {"start_at_eof", kAny, StartAtEof, 0, false, 0, -1},
    {"loop_to_self", kAny, LoopToSelf, 0, true, 1, 10},
    {"loop_to_self_second", kAny, SecondLoopsToSelf, 1, true, 2, 11},
    {"loop_to_first", kAny, LoopToFirst, 2, true, 3, 12},
    {"loop_to_first_past_end", kAny, LoopToFirst, 3, false, 3, -1},
    {"loop_to_middle", kAny, LoopToMiddle, 0, true, 3, 10},
    {"next_in_header_1", kAny, NextInHeader<1>, 0, true, 1, 10},
    {"next_in_header_7", kAny, NextInHeader<7>, 1, false, 1, -1},
    {"next_at_eof", kAny, NextAtEof, 0, true, 1, 10},
    {"next_at_eof_second", kAny, NextAtEof, 1, false, 1, -1},
    {"next_far_past_eof", kAny, NextFarPastEof, 1, false, 1, -1},
    {"entries_end_at_eof_loaded", kAny, EntriesEndAtEof, 1, true, 1, 11},
    {"entries_end_at_eof_first", kAny, EntriesEndAtEof, 0, true, 1, 10},
    {"entries_past_eof_loaded", kAny, EntriesPastEof, 1, true, 1, 11},
    {"empty_between", kAny, EmptyBetween, 1, true, 2, 11},
    {"empty_between_past_end", kAny, EmptyBetween, 2, false, 2, -1},
    {"empty_first", kAny, EmptyFirst, 0, true, 1, 10},
    {"empty_loop_to_self", kAny, EmptyLoopToSelf, 0, true, 1, 10},
    {"empty_loop_to_self_past_end", kAny, EmptyLoopToSelf, 1, false, 1, -1},
    {"empty_last", kAny, EmptyLast, 0, true, 1, 10},
    {"empty_pair_cycle", kAny, EmptyPairCycle, 0, true, 1, 10},
    {"empty_pair_cycle_past_end", kAny, EmptyPairCycle, 1, false, 1, -1},
    {"empty_ring_of_three", kAny, EmptyRingOfThree, 1, false, 1, -1},
    {"only_empty_cycle", kAny, OnlyEmptyCycle, 0, false, 0, -1},
    {"only_empty", kAny, OnlyEmpty, 0, false, 0, -1},
    {"empty_back_to_first", kAny, EmptyBackToFirst, 1, true, 2, 10},
    {"count_high_bits_only", kBigTiffOnly, CountHighBitsOnly, 1, true, 2, 11},
    {"negative_count_keeps_loaded", kBigTiffOnly, NegativeCountSecond<0xFFFFFFFFull>, 0, true, 1, 10},
    {"negative_count_min", kBigTiffOnly, NegativeCountSecond<0x80000000ull>, 0, true, 1, 10},
    {"negative_count_high_bits_too", kBigTiffOnly, NegativeCountSecond<0x1234567880000000ull>, 0, true, 1, 10},
    {"negative_count_wanted", kBigTiffOnly, NegativeCountSecond<0xFFFFFFFFull>, 1, false, 1, -1},
    {"negative_count_first", kBigTiffOnly, NegativeCountFirst, 0, false, 0, -1},
    {"unseekable_next_comes_back", kBigTiffOnly, UnseekableNextComesBack, 0, true, 1, 10},
    {"unseekable_next_comes_back_past_end", kBigTiffOnly, UnseekableNextComesBack, 1, false, 1, -1},
    {"unseekable_cycle", kBigTiffOnly, UnseekablePair<true, false>, 0, true, 1, 10},
    {"unseekable_cycle_past_end", kBigTiffOnly, UnseekablePair<true, false>, 1, false, 1, -1},
    {"only_unseekable_cycle", kBigTiffOnly, UnseekablePair<false, false>, 0, false, 0, -1},
    {"unseekable_then_names_itself", kBigTiffOnly, UnseekablePair<true, true>, 1, false, 1, -1},
    {"unseekable_next_repeats_itself", kBigTiffOnly, UnseekableNextRepeatsItself, 1, false, 1, -1},
    {"mixed_run_falling_positions", kBigTiffOnly, MixedRun<false>, 1, true, 2, 11},
    {"mixed_run_cycle", kBigTiffOnly, MixedRun<true>, 0, true, 1, 10},
    {"mixed_run_cycle_past_end", kBigTiffOnly, MixedRun<true>, 1, false, 1, -1},
    {"unseekable_at_the_end", kBigTiffOnly, UnseekableAtTheEnd, 0, true, 1, 10},
};

void PrintTo(const TChainCase& c, std::ostream* os) { *os << c.Name; }

using TChainParam = std::tuple<TChainCase, TLayout>;

std::vector<TChainParam> ChainParams()
{
    std::vector<TChainParam> params;
    for (const TChainCase& c : kChainCases) {
        for (const TLayout& l : kAllLayouts) {
            if (c.Layouts == kAny || l.BigTiff)
                params.emplace_back(c, l);
        }
    }
    return params;
}

class ChainWalk : public ::testing::TestWithParam<TChainParam> {};

TEST_P(ChainWalk, LoadsAndCounts)
{
    const auto& [c, layout] = GetParam();
    TOpenFile f(c.Make(layout), layout);
    EXPECT_EQ(f.Read(c.Index), c.Loaded);
    EXPECT_EQ(f.DirCount, c.DirCount);
    EXPECT_EQ(LoadedMarker(f.Reader), c.Marker);
    EXPECT_EQ(f.Reader.FindTag(kMarkerTag) >= 0, c.Loaded);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ChainWalk, ::testing::ValuesIn(ChainParams()),
                         [](const ::testing::TestParamInfo<TChainParam>& p) {
                             return std::string(std::get<0>(p.param).Name) + "_" + std::get<1>(p.param).Name;
                         });

// The file of UnseekableNextComesBack as it was found (136 bytes): the run
// of empty directories read at 16, 32, 48 and 64 ends in the 10 x 20
// directory at 80, the only one with entries, which is loaded and counted.
TEST(UnseekableEmptyRun, OffsetThatComesBackElsewhereLeadsToTheDirectoryAt80)
{
    const TBytes bytes = TestSupport::UnseekableOffsetComesBack().Bytes;
    ASSERT_EQ(bytes.size(), 136u);
    TMemoryStream stream(bytes);
    TDirectoryReader reader;
    reader.Stream = &stream;
    reader.BigTiff = true;
    int32_t count = -1;
    ASSERT_TRUE(reader.ReadIFD(0, 16, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reader.ReadInteger(256, 0, -1), 10);
    EXPECT_EQ(reader.ReadInteger(257, 0, -1), 20);
    EXPECT_TRUE(reader.LoadIFD(0, 16));
    EXPECT_EQ(reader.ReadInteger(256, 0, -1), 10);
}

// Where a walk ends shows in every value that is read where the stream
// stands: here two LONG8 values of the first directory at an offset no seek
// reaches. Behind it, an empty directory names U, and the one read behind
// it names its own offset, which ends the walk once its next offset has been
// read, as everywhere; or it names the first, a cycle, which ends where the
// first is met again and its count has been read.
TEST(UnseekableEmptyRun, WalkEndsWhereItsLastDirectoryWasRead)
{
    for (const TLayout& l : {kBigLE, kBigBE}) {
        for (const bool namesItself : {true, false}) {
            TTiffBuilder b = MakeBuilder(l);
            const int d0 = MarkedDir(b, 10);
            b.Raw(d0, 2000, 16, 2, kNoSeek);
            const int e1 = b.AddIfd();
            const int e2 = b.AddIfd();
            b.NextOffset(e1, kNoSeek);
            b.NextDir(e2, namesItself ? e2 : e1);
            const int d1 = MarkedDir(b, 11);
            TOpenFile f(b.Build(), l);
            ASSERT_TRUE(f.Read(0)) << l.Name;
            EXPECT_EQ(f.DirCount, 1) << l.Name;
            // Behind e2's next offset stands d1's entry count, 1; behind e1's count, its next offset U.
            const uint64_t expected = namesItself ? 1 : kNoSeek;
            EXPECT_EQ(f.Stream.Position(), static_cast<int64_t>(namesItself ? b.OffsetOf(d1) : b.OffsetOf(e1) + 8))
                << l.Name << (namesItself ? ", names itself" : ", cycle");
            EXPECT_EQ(static_cast<uint64_t>(f.Reader.ReadInteger(2000, 0, -1)), expected)
                << l.Name << (namesItself ? ", names itself" : ", cycle");
        }
    }
}

// ---------------------------------------------------------------------------
// Walks that need more than a recipe.

class Reader : public ::testing::TestWithParam<TLayout> {};

TEST_P(Reader, ReadIfdReplacesTheLoadedDirectoryAndEmptiesOnFailure)
{
    const TLayout l = GetParam();
    TOpenFile f(ThreeDirs(l), l);
    ASSERT_TRUE(f.Read(2));
    EXPECT_EQ(LoadedMarker(f.Reader), 12);
    ASSERT_TRUE(f.Read(0));
    EXPECT_EQ(LoadedMarker(f.Reader), 10);
    EXPECT_FALSE(f.Read(7));
    EXPECT_EQ(f.DirCount, 3);
    EXPECT_EQ(f.Reader.FindTag(kMarkerTag), -1);
    EXPECT_EQ(LoadedMarker(f.Reader), -1);
}

TEST_P(Reader, ReadIfdAtAnotherStartOffsetWalksThatChain)
{
    // The sub-directory is outside the main chain; it is read from its own offset.
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    MarkedDir(b, 11);
    const int sub = b.AddSubIfd();
    b.Short(sub, kMarkerTag, {20});
    TOpenFile f(b.Build(), l);
    int32_t count = -1;
    ASSERT_TRUE(f.Reader.ReadIFD(0, static_cast<int64_t>(b.OffsetOf(sub)), count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(LoadedMarker(f.Reader), 20);
}

TEST_P(Reader, OffsetsCountFromTheBaseOffset)
{
    // The whole file sits behind 40 bytes of something else.
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    const int d0 = MarkedDir(b, 10);
    b.Short(d0, 2001, {1, 2, 3, 4, 5});  // out of line in both layouts
    b.Short(d0, 2002, {6});
    b.Short(d0, 2003, {7});
    MarkedDir(b, 11);
    const TBytes inner = b.Build();
    TBytes outer(40 + inner.size(), 0xEE);
    for (size_t k = 0; k < inner.size(); ++k)
        outer[40 + k] = inner[k];

    TOpenFile f(outer, l);
    f.Reader.BaseOffset = 40;
    f.Start = HeaderStart(inner, l);
    ASSERT_TRUE(f.Read(0));
    EXPECT_EQ(f.DirCount, 2);
    EXPECT_EQ(f.Reader.ReadInteger(2001, 4, -1), 5);
    ASSERT_TRUE(f.Read(1));
    EXPECT_EQ(LoadedMarker(f.Reader), 11);
}

TEST_P(Reader, NextOffsetBelowBasePlusEightEndsTheWalk)
{
    // The bound is BaseOffset + 8 even though offsets count from BaseOffset:
    // behind 100 bytes, a next offset of 26 or 52 ends the walk.
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int d1 = MarkedDir(b, 11);
    const TBytes inner = b.Build();
    ASSERT_LT(b.OffsetOf(d1), 108u);
    TBytes outer(100 + inner.size(), 0xEE);
    for (size_t k = 0; k < inner.size(); ++k)
        outer[100 + k] = inner[k];

    TOpenFile f(outer, l);
    f.Reader.BaseOffset = 100;
    f.Start = HeaderStart(inner, l);
    EXPECT_FALSE(f.Read(1));
    EXPECT_EQ(f.DirCount, 1);
    // The second directory itself is readable from its own offset.
    int32_t count = 0;
    EXPECT_TRUE(f.Reader.ReadIFD(0, static_cast<int64_t>(b.OffsetOf(d1)), count));
    EXPECT_EQ(LoadedMarker(f.Reader), 11);
}

// A stream that repeats a file at 2^32: position p >= 2^32 reads byte p - 2^32.
class TMirrorStream final : public TByteStream {
public:
    static constexpr int64_t kMirror = int64_t{1} << 32;
    explicit TMirrorStream(const TBytes& bytes) : Inner(bytes) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t p = Pos >= kMirror ? Pos - kMirror : Pos;
        if (p >= static_cast<int64_t>(Inner.size()) || count <= 0)
            return 0;
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(Inner.size()) - p);
        std::memcpy(buffer, Inner.data() + p, static_cast<size_t>(n));
        Pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Pos : Size();
        if (base + offset < 0)
            return -1;
        Pos = base + offset;
        return Pos;
    }
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return kMirror + static_cast<int64_t>(Inner.size()); }

private:
    const TBytes& Inner;
    int64_t Pos = 0;
};

TEST(ReaderBigTiff, OffsetsThatDifferOnlyAboveTheLow32BitsAreOneOffset)
{
    // Directory 1 names the copy of directory 0 that stands 2^32 bytes further on.
    for (const TLayout& l : {kBigLE, kBigBE}) {
        TTiffBuilder b = MakeBuilder(l);
        const int d0 = MarkedDir(b, 10);
        const int d1 = MarkedDir(b, 11);
        b.NextOffset(d1, b.OffsetOf(d0) + (uint64_t{1} << 32));
        const TBytes bytes = b.Build();
        TMirrorStream stream(bytes);
        TDirectoryReader r;
        r.Stream = &stream;
        r.LittleEndian = !l.BigEndian;
        r.BigTiff = true;
        int32_t count = -1;
        EXPECT_FALSE(r.ReadIFD(2, HeaderStart(bytes, l), count)) << l.Name;
        EXPECT_EQ(count, 2) << l.Name;

        // The far copy itself is readable: the walk ended on the loop check alone.
        EXPECT_TRUE(r.ReadIFD(0, static_cast<int64_t>(b.OffsetOf(d0) + (uint64_t{1} << 32)), count)) << l.Name;
        EXPECT_EQ(LoadedMarker(r), 10) << l.Name;
    }
}

// ---------------------------------------------------------------------------
// An entry array that the file cannot deliver.

TEST_P(Reader, CountPastEofKeepsOnlyTheDeliveredEntries)
{
    // The count claims the most entries the layout allows; 3 are real, then
    // the file carries junk and ends (a count of 65535 in a 100-byte classic file).
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    const int d = b.AddIfd();
    b.Short(d, kMarkerTag, {10});
    b.Short(d, Tag::ImageWidth, {640});
    b.Short(d, Tag::ImageLength, {480});
    const uint64_t claimed = l.BigTiff ? 0x7FFFFFFF : 65535;
    b.EntryCount(d, claimed);
    TBytes bytes = b.Build();
    const size_t entrySize = l.BigTiff ? 20 : 12;
    const size_t entriesStart = static_cast<size_t>(HeaderStart(bytes, l)) + (l.BigTiff ? 8 : 2);
    const size_t fileSize = l.BigTiff ? 200 : 100;
    bytes.resize(entriesStart + 3 * entrySize);
    bytes.resize(fileSize, 0xEE);

    TOpenFile f(bytes, l);
    ASSERT_TRUE(f.Read(0));
    EXPECT_EQ(f.DirCount, 0);  // the entries run past the end: not counted
    EXPECT_EQ(f.Reader.LoadedEntryCount(), static_cast<int32_t>(claimed));
    // Memory follows the file, not the count.
    ASSERT_EQ(l.BigTiff ? f.Reader.HasBigEntries() : f.Reader.HasClassicEntries(), true);
    const size_t kept = f.Reader.KeptEntryCount();
    EXPECT_LE(kept * entrySize, fileSize);

    EXPECT_EQ(f.Reader.ReadInteger(Tag::ImageLength, 0, -1), 480);
    EXPECT_EQ(f.Reader.FindTag(0xEEEE), 3);  // junk entries were delivered and keep their bytes
    // The first entry the file could not deliver is an all-zero entry.
    const auto firstMissing = static_cast<int32_t>((fileSize - entriesStart + entrySize - 1) / entrySize);
    EXPECT_EQ(f.Reader.FindTag(0), firstMissing);
    EXPECT_EQ(f.Reader.GetEntryType(firstMissing), 0);
    EXPECT_EQ(f.Reader.GetEntryCount(firstMissing), 0);
    EXPECT_EQ(f.Reader.GetEntryValueField(firstMissing), 0u);
    EXPECT_EQ(f.Reader.GetEntryByteSize(firstMissing), 0);
    EXPECT_EQ(f.Reader.ReadEntryValue(firstMissing, 0), 0u);
    EXPECT_EQ(f.Reader.GetEntryType(static_cast<int32_t>(claimed) - 1), 0);
    EXPECT_EQ(f.Reader.ReadInteger(0, 0, 99), 0);  // present (as a zero entry), so not the default
    EXPECT_EQ(f.Reader.FindTag(12345), -1);
}

TEST_P(Reader, CountPastEofOfAnUnwantedDirectoryEndsTheWalk)
{
    // The second directory claims more entries than the file holds.
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    MarkedDir(b, 10);
    const int d1 = MarkedDir(b, 11);
    b.EntryCount(d1, l.BigTiff ? 0x7FFFFFFF : 65535);
    TOpenFile f(b.Build(), l);
    ASSERT_TRUE(f.Read(0));
    EXPECT_EQ(f.DirCount, 1);
    EXPECT_EQ(LoadedMarker(f.Reader), 10);
    EXPECT_FALSE(f.Read(2));
    EXPECT_EQ(f.DirCount, 1);
}

// ---------------------------------------------------------------------------
// Entry queries and value reads. One directory per file; the expectations
// that differ between the byte orders say so.

// Inline SHORT values laid out as a value field number for TTiffBuilder::Raw.
uint64_t InlineShorts(const TLayout& l, std::initializer_list<uint16_t> values)
{
    uint64_t field = 0;
    int k = 0;
    const int width = l.BigTiff ? 8 : 4;
    for (const uint16_t v : values) {
        const int shift = l.BigEndian ? 8 * (width - 2 - 2 * k) : 16 * k;
        field |= static_cast<uint64_t>(v) << shift;
        ++k;
    }
    return field;
}

class TReaderValues : public ::testing::TestWithParam<TLayout> {
protected:
    // Builds a single directory with the given entries and loads it.
    template <typename TFill>
    TOpenFile& Load(TFill fill)
    {
        const TLayout l = GetParam();
        TTiffBuilder b = MakeBuilder(l);
        const int d = b.AddIfd();
        fill(b, d);
        File = std::make_unique<TOpenFile>(b.Build(), l);
        EXPECT_TRUE(File->Read(0));
        return *File;
    }
    TDirectoryReader& R() { return File->Reader; }
    int32_t At(uint16_t tag) { return R().FindTag(tag); }
    bool Big() const { return GetParam().BigEndian; }

    std::unique_ptr<TOpenFile> File;
};

TEST_P(TReaderValues, ShortValuesInlineAndOutOfLine)
{
    Load([](TTiffBuilder& b, int d) {
        b.Short(d, 300, {7, 9});           // inline in both layouts
        b.Short(d, 301, {1, 2, 3});        // 6 bytes: out of line in classic, inline in BigTIFF
        b.Short(d, 302, {1, 2, 3, 4, 5});  // out of line in both
    });
    EXPECT_EQ(R().ReadEntryValue(At(300), 0), 7u);
    EXPECT_EQ(R().ReadEntryValue(At(300), 1), 9u);
    EXPECT_EQ(R().ReadEntryValue(At(301), 2), 3u);
    EXPECT_EQ(R().ReadEntryValue(At(302), 4), 5u);
    EXPECT_EQ(R().ReadInteger(302, 3, -1), 4);
    EXPECT_EQ(R().GetEntryCount(At(302)), 5);
    EXPECT_EQ(R().GetEntryType(At(302)), Code(TFieldType::Short));
    EXPECT_EQ(R().GetEntryByteSize(At(302)), 10);
}

TEST_P(TReaderValues, FourByteValuesAreSignExtendedOnlyFromBigEndianFiles)
{
    Load([](TTiffBuilder& b, int d) {
        b.Long(d, 310, {0x80000000u});
        b.Long(d, 311, {0xFFFFFFFBu}, Code(TFieldType::SLong));        // SLONG -5
        b.Long(d, 312, {0x90000000u}, Code(TFieldType::Ifd));       // IFD
        b.Long(d, 313, {5, 0x80000000u});        // out of line in classic
        b.Short(d, 314, {0xFFFF});               // SHORT is never sign-extended
    });
    const uint64_t high = Big() ? 0xFFFFFFFF00000000ull : 0;
    EXPECT_EQ(R().ReadEntryValue(At(310), 0), high | 0x80000000ull);
    EXPECT_EQ(R().ReadInteger(310, 0, 0), static_cast<int64_t>(high | 0x80000000ull));
    EXPECT_EQ(R().ReadEntryValue(At(311), 0), high | 0xFFFFFFFBull);
    EXPECT_EQ(R().ReadEntryValue(At(312), 0), high | 0x90000000ull);
    EXPECT_EQ(R().ReadEntryValue(At(313), 0), 5u);
    EXPECT_EQ(R().ReadEntryValue(At(313), 1), high | 0x80000000ull);
    EXPECT_EQ(R().ReadEntryValue(At(314), 0), 0xFFFFu);
}

TEST_P(TReaderValues, SignedShortAndByteAreNotSignExtended)
{
    const TLayout l = GetParam();
    Load([&](TTiffBuilder& b, int d) {
        b.Raw(d, 320, Code(TFieldType::SShort), 1, InlineShorts(l, {0xFFFF}));  // SSHORT -1
        b.Bytes(d, 321, {0xFF, 0x80}, Code(TFieldType::SByte));                // SBYTE -1, -128
    });
    EXPECT_EQ(R().ReadEntryValue(At(320), 0), 0xFFFFu);
    EXPECT_EQ(R().ReadEntryValue(At(321), 0), 0xFFu);
    EXPECT_EQ(R().ReadEntryValue(At(321), 1), 0x80u);
}

TEST_P(TReaderValues, ByteAsciiAndUndefinedValues)
{
    Load([](TTiffBuilder& b, int d) {
        b.Bytes(d, Tag::SubIFDs, {1, 2, 3});
        b.Ascii(d, 331, "Camera maker");  // out of line
        b.Bytes(d, 332, {9, 8, 7, 6, 5, 4, 3, 2, 1}, Code(TFieldType::Undefined));
    });
    EXPECT_EQ(R().ReadEntryValue(At(Tag::SubIFDs), 2), 3u);
    EXPECT_EQ(R().ReadEntryValue(At(331), 0), static_cast<uint64_t>('C'));
    EXPECT_EQ(R().ReadEntryValue(At(331), 7), static_cast<uint64_t>('m'));
    EXPECT_EQ(R().ReadEntryValue(At(331), 12), 0u);  // the terminating zero
    EXPECT_EQ(R().GetEntryCount(At(331)), 13);
    EXPECT_EQ(R().ReadEntryValue(At(332), 8), 1u);
}

TEST_P(TReaderValues, EightByteValuesComeBackWhole)
{
    Load([](TTiffBuilder& b, int d) {
        b.Long8(d, 340, {0x0102030405060708ull});
        b.Long8(d, 341, {0x8000000000000001ull}, Code(TFieldType::SLong8));
        b.Long8(d, 342, {0x1122334455667788ull, 0x99AABBCCDDEEFF00ull}, Code(TFieldType::Ifd8));
        b.Double(d, 343, 2.5);
        b.Float(d, 344, 1.5f);
    });
    EXPECT_EQ(R().ReadEntryValue(At(340), 0), 0x0102030405060708ull);
    EXPECT_EQ(R().ReadEntryValue(At(341), 0), 0x8000000000000001ull);
    EXPECT_EQ(R().ReadEntryValue(At(342), 1), 0x99AABBCCDDEEFF00ull);
    EXPECT_EQ(R().ReadEntryValue(At(343), 0), std::bit_cast<uint64_t>(2.5));
    EXPECT_EQ(R().ReadInteger(343, 0, 0), std::bit_cast<int64_t>(2.5));  // a DOUBLE as its raw bits
    EXPECT_EQ(R().ReadEntryValue(At(344), 0), std::bit_cast<uint32_t>(1.5f));
}

TEST_P(TReaderValues, RationalsAreFractionsOfUnsignedHalves)
{
    Load([](TTiffBuilder& b, int d) {
        b.Rational(d, 350, {{300, 1}});
        b.Rational(d, 351, {{1, 3}});
        b.Rational(d, 352, {{7, 0}});
        b.Rational(d, 353, {{4294967295u, 113653537u}});  // 37.8 dots per centimetre, as real files store it
        b.Rational(d, 354, {{0x80000000u, 1}});
        b.Rational(d, 355, {{0x80000001u, 0xFFFFFFFFu}});
    });
    EXPECT_EQ(R().ReadFloat(350, 0, -1.0), 300.0);
    EXPECT_EQ(R().ReadInteger(350, 0, -1), 300);
    EXPECT_DOUBLE_EQ(R().ReadFloat(351, 0, -1.0), 1.0 / 3.0);
    EXPECT_EQ(R().ReadInteger(351, 0, -1), 0);
    EXPECT_EQ(R().ReadFloat(352, 0, -1.0), 7.0);  // a zero denominator counts as 1
    EXPECT_NEAR(R().ReadFloat(353, 0, -1.0), 37.79, 0.005);
    EXPECT_EQ(R().ReadInteger(353, 0, -1), 37);
    EXPECT_EQ(R().ReadFloat(354, 0, -1.0), 2147483648.0);
    EXPECT_EQ(R().ReadInteger(354, 0, -1), 2147483648);
    EXPECT_NEAR(R().ReadFloat(355, 0, -1.0), 0.5, 1e-9);
    // The raw value: numerator in the low half, denominator in the high half.
    EXPECT_EQ(R().ReadEntryValue(At(351), 0), 0x0000000300000001ull);
}

TEST_P(TReaderValues, SignedRationalsStaySigned)
{
    Load([](TTiffBuilder& b, int d) {
        b.Rational(d, 360, {{0xFFFFFFFFu, 2}}, Code(TFieldType::SRational));  // -1/2
        b.Rational(d, 361, {{0x80000000u, 1}}, Code(TFieldType::SRational));  // -2^31
        b.Rational(d, 362, {{6, 0xFFFFFFFDu}}, Code(TFieldType::SRational));  // 6/-3
    });
    EXPECT_EQ(R().ReadFloat(360, 0, 9.0), -0.5);
    EXPECT_EQ(R().ReadFloat(361, 0, 9.0), -2147483648.0);
    EXPECT_EQ(R().ReadFloat(362, 0, 9.0), -2.0);
    // ReadInteger of an SRATIONAL gives the raw pair.
    EXPECT_EQ(R().ReadInteger(360, 0, 9), 0x00000002FFFFFFFFll);
}

TEST_P(TReaderValues, ReadFloatOfOtherTypesDividesTheHalves)
{
    Load([](TTiffBuilder& b, int d) {
        b.Short(d, 370, {96});
        b.Long(d, 371, {0xFFFFFFFEu}, Code(TFieldType::SLong));  // SLONG -2
        b.Long8(d, 372, {(uint64_t{4} << 32) | 10});
    });
    EXPECT_EQ(R().ReadFloat(370, 0, 0.0), 96.0);
    // From a big-endian file the 4-byte value comes sign-extended, so its
    // high half (-1) is the divisor.
    EXPECT_EQ(R().ReadFloat(371, 0, 0.0), Big() ? 2.0 : -2.0);
    EXPECT_EQ(R().ReadFloat(372, 0, 0.0), 2.5);
}

TEST_P(TReaderValues, ValueIndexPastTheLastValueReadsZeroNotTheDefault)
{
    Load([](TTiffBuilder& b, int d) {
        b.Short(d, 380, {5});
        b.Rational(d, 381, {{72, 1}});
    });
    EXPECT_EQ(R().ReadEntryValue(At(380), 1), 0u);
    EXPECT_EQ(R().ReadInteger(380, 1, 99), 0);
    EXPECT_EQ(R().ReadFloat(380, 1, 9.5), 0.0);
    EXPECT_EQ(R().ReadInteger(381, 1, 99), 0);
    EXPECT_EQ(R().ReadInteger(380, 1000000, 99), 0);
}

TEST_P(TReaderValues, AbsentTagGivesTheDefault)
{
    Load([](TTiffBuilder& b, int d) { b.Short(d, 390, {5}); });
    EXPECT_EQ(R().FindTag(391), -1);
    EXPECT_EQ(R().ReadInteger(391, 0, 42), 42);
    EXPECT_EQ(R().ReadFloat(391, 0, 1.25), 1.25);
    EXPECT_EQ(R().CountValues(391), 0);
}

TEST_P(TReaderValues, FirstOfTwoEqualTagsWins)
{
    Load([](TTiffBuilder& b, int d) {
        b.Short(d, 100, {0});
        b.Short(d, 400, {1});
        b.Short(d, 400, {2});
    });
    EXPECT_EQ(R().FindTag(400), 1);
    EXPECT_EQ(R().ReadInteger(400, 0, 0), 1);
}

TEST_P(TReaderValues, UnknownFieldTypesReadZero)
{
    const TLayout l = GetParam();
    Load([&](TTiffBuilder& b, int d) {
        b.Raw(d, 410, 0, 2, InlineShorts(l, {0x1234, 0x5678}));
        b.Raw(d, 411, 19, 2, InlineShorts(l, {0x1234, 0x5678}));
        b.Raw(d, 412, 65535, 3, 0xFFFFFFFFull);
    });
    for (const uint16_t tag : std::initializer_list<uint16_t>{410, 411, 412}) {
        EXPECT_EQ(R().GetEntryByteSize(At(tag)), 0) << tag;
        for (int64_t n = 0; n < R().GetEntryCount(At(tag)); ++n) {
            EXPECT_EQ(R().ReadEntryValue(At(tag), n), 0u) << tag;
            EXPECT_EQ(R().ReadInteger(tag, n, 99), 0) << tag;
        }
    }
}

// The directory's one out-of-line array is the file's last 10 bytes; the file
// is cut after the third of its five SHORTs. Tag 421 points 2 bytes before
// the cut end, tag 422 far beyond it.
TBytes CutValues(const TLayout& l, uint64_t nearEnd)
{
    TTiffBuilder b = MakeBuilder(l);
    const int d = b.AddIfd();
    b.Raw(d, 421, Code(TFieldType::Long), 3, nearEnd);
    b.Raw(d, 422, Code(TFieldType::Long), 3, 0x7FFFFF00u);
    b.Short(d, 423, {0xABCD, 0x1234, 0x5678, 0x9ABC, 0xDEF0});
    return Truncated(b.Build(), 4);
}

TEST_P(TReaderValues, ValuesBeyondTheEndReadAsZero)
{
    const TLayout l = GetParam();
    const size_t cutSize = CutValues(l, 0).size();
    TOpenFile f(CutValues(l, cutSize - 2), l);
    ASSERT_TRUE(f.Read(0));
    TDirectoryReader& r = f.Reader;
    ASSERT_EQ(r.ReadInteger(423, 2, -1), 0x5678);
    // Only the two bytes of 0x5678 exist; they are the low bytes as read, before the swap.
    EXPECT_EQ(r.ReadEntryValue(r.FindTag(421), 0), l.BigEndian ? 0x56780000u : 0x5678u);
    EXPECT_EQ(r.ReadEntryValue(r.FindTag(421), 1), 0u);
    EXPECT_EQ(r.ReadEntryValue(r.FindTag(422), 2), 0u);
    EXPECT_EQ(r.ReadInteger(423, 3, -1), 0);
}

TEST_P(TReaderValues, CountValuesCountsLeadingPositiveValues)
{
    Load([](TTiffBuilder& b, int d) {
        b.Long(d, 430, {16, 32, 0, 48});
        b.Long(d, 431, {16, 32, 48});
        b.Long(d, 432, {0x80000000u, 5});
        b.Rational(d, 433, {{300, 1}, {1, 3}, {5, 1}});
        b.Long8(d, 434, {0x8000000000000000ull, 1});
    });
    EXPECT_EQ(R().CountValues(430), 2);
    EXPECT_EQ(R().CountValues(431), 3);  // never past the value count
    // 2^31 is positive from a little-endian file and negative from a big-endian one.
    EXPECT_EQ(R().CountValues(432), Big() ? 0 : 2);
    EXPECT_EQ(R().CountValues(433), 1);  // 1/3 reads as integer 0
    EXPECT_EQ(R().CountValues(434), 0);
}

TEST_P(TReaderValues, ClassicCountIsSignExtended)
{
    Load([](TTiffBuilder& b, int d) { b.Raw(d, 440, Code(TFieldType::Short), 0xFFFFFFFFull, 0x00010002ull); });
    const int32_t i = At(440);
    if (GetParam().BigTiff) {
        EXPECT_EQ(R().GetEntryCount(i), 0xFFFFFFFFll);
    } else {
        EXPECT_EQ(R().GetEntryCount(i), -1);
        EXPECT_EQ(R().GetEntryByteSize(i), -2);
        EXPECT_EQ(R().ReadEntryValue(i, 0), 0u);  // no index is below a count of -1
    }
}

TEST(ReaderClassic, InlineValueFieldIsWidenedWithoutSign)
{
    // A classic field of 4 bytes comes back as those bytes, as they stand in
    // the file, with 4 zero bytes above them.
    for (const TLayout& l : {kClassicLE, kClassicBE}) {
        TTiffBuilder b = MakeBuilder(l);
        const int d = b.AddIfd();
        b.Raw(d, 450, Code(TFieldType::Long), 1, 0xDEADBEEFull);
        TOpenFile f(b.Build(), l);
        ASSERT_TRUE(f.Read(0));
        const int32_t i = f.Reader.FindTag(450);
        EXPECT_EQ(f.Reader.GetEntryValueField(i), l.BigEndian ? 0xEFBEADDEull : 0xDEADBEEFull) << l.Name;
        EXPECT_EQ(f.Reader.ReadEntryValue(i, 0), l.BigEndian ? 0xFFFFFFFFDEADBEEFull : 0xDEADBEEFull) << l.Name;
    }
}

TEST_P(TReaderValues, OutOfLineFieldIsTheOffsetInMachineOrder)
{
    // Five SHORTs are 10 bytes: the field holds their offset.
    Load([](TTiffBuilder& b, int d) { b.Short(d, 460, {1, 2, 3, 4, 5}); });
    const uint64_t field = R().GetEntryValueField(At(460));
    EXPECT_GT(field, 8u);
    EXPECT_LT(field, File->Bytes.size());
    EXPECT_EQ(Decode(File->Bytes, static_cast<size_t>(field) + 8, 2, GetParam().BigEndian), 5u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TReaderValues, ::testing::ValuesIn(kAllLayouts), LayoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, Reader, ::testing::ValuesIn(kAllLayouts), LayoutName);

// ---------------------------------------------------------------------------
// Inline reads whose position lies beyond the value field. Only BigTIFF counts
// are wide enough for count x size to wrap around in 64 bits.

class InlineBeyondField : public ::testing::TestWithParam<TLayout> {};

TEST_P(InlineBeyondField, ReadsZeroOutsideTheField)
{
    const TLayout l = GetParam();
    TTiffBuilder b = MakeBuilder(l);
    const int d = b.AddIfd();
    // SHORT x (2^63 - 1) is 2^64 - 2 bytes: read as -2, so "inline".
    b.Raw(d, 470, Code(TFieldType::Short), 0x7FFFFFFFFFFFFFFFull, InlineShorts(l, {1, 2, 3, 4}));
    // RATIONAL x (2^61 + 1) wraps to 8 bytes: inline.
    b.Raw(d, 471, Code(TFieldType::Rational), 0x2000000000000001ull, l.BigEndian ? 0x0000000100000003ull : 0x0000000300000001ull);
    // LONG8 x 2^61 wraps to 0 bytes.
    b.Raw(d, 472, Code(TFieldType::Long8), 0x2000000000000000ull, 0x1122334455667788ull);
    TOpenFile f(b.Build(), l);
    ASSERT_TRUE(f.Read(0));
    TDirectoryReader& r = f.Reader;

    const int32_t shorts = r.FindTag(470);
    EXPECT_EQ(r.ReadEntryValue(shorts, 3), 4u);
    EXPECT_EQ(r.ReadEntryValue(shorts, 4), 0u);
    EXPECT_EQ(r.ReadEntryValue(shorts, 1000000), 0u);
    EXPECT_EQ(r.ReadEntryValue(shorts, int64_t{1} << 62), 0u);  // n x 2 would wrap to 2^63

    const int32_t rational = r.FindTag(471);
    EXPECT_EQ(r.ReadFloat(471, 0, -1.0), 1.0 / 3.0);
    EXPECT_EQ(r.ReadEntryValue(rational, 1), 0u);
    EXPECT_EQ(r.ReadEntryValue(rational, int64_t{1} << 61), 0u);  // n x 8 wraps to 0

    const int32_t long8 = r.FindTag(472);
    EXPECT_EQ(r.ReadEntryValue(long8, 0), 0x1122334455667788ull);
    EXPECT_EQ(r.ReadEntryValue(long8, 1), 0u);
    EXPECT_EQ(r.ReadEntryValue(long8, (int64_t{1} << 61) - 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(BigTiff, InlineBeyondField, ::testing::Values(kBigLE, kBigBE), LayoutName);

// ---------------------------------------------------------------------------

TEST(ReaderEmpty, AnswersWithDefaultsBeforeAnyLoad)
{
    TDirectoryReader r;
    EXPECT_EQ(r.FindTag(0), -1);
    EXPECT_EQ(r.GetEntryCount(0), 0);
    EXPECT_EQ(r.GetEntryType(0), 0);
    EXPECT_EQ(r.GetEntryValueField(0), 0u);
    EXPECT_EQ(r.GetEntryByteSize(0), 0);
    EXPECT_EQ(r.ReadInteger(Tag::ImageWidth, 0, 77), 77);
    EXPECT_EQ(r.ReadFloat(Tag::XResolution, 0, 7.5), 7.5);
    EXPECT_EQ(r.CountValues(Tag::SubIFDs), 0);
}

}  // namespace
