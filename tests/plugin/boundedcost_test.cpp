// One request for a crafted file that claims far more than it holds costs
// bounded memory and work linear in the file's size: the memory of the file
// work behind a request (existence test, opening, stream, analysis) counted
// by a replaced operator new, what the analysis takes from the plugin's file
// stream, and the system reads of one request through the loaded plugin.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "plugin/cache.h"
#include "plugin/contentplugin.h"
#include "plugin/filestream.h"
#include "plugin/requests.h"
#include "summary/analysis.h"
#include "tests/support/countingstream.h"
#include "tests/support/filestreams.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/peakallocation.h"
#include "tests/support/pluginhost.h"
#include "tests/support/sparsefiles.h"
#include "tests/support/systemfiles.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/loopcheck.h"
#include "tiffdata/tags.h"
#include "tiffdata/workcounter.h"

namespace {

using TestSupport::kAnalysisBytes;
using TestSupport::kAnalysisReads;
using TestSupport::THostileFile;

constexpr int64_t kMemoryCap = 4 << 20;
// The file stream makes at most one system read per read of the analysis
// (none where its buffer holds the bytes), of a page or its buffer: so a
// request makes no more system reads than its analysis makes reads, and
// they bring at most what the analysis's bound for bytes allows.

struct TCase {
    std::function<THostileFile()> Make;
    int32_t Frames;  // what field 3 answers, from how the file was made
};

// Requests through the loaded plugin, over files written into a folder of
// the test's own.
template <typename TParam>
class TPluginRequestTest : public ::testing::TestWithParam<TParam> {
protected:
    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
};

class BoundedRequest : public TPluginRequestTest<TCase> {};

TEST_P(BoundedRequest, OneRequestStaysWithinMemoryAndReads)
{
    ASSERT_TRUE(Host.Loaded()) << Host.Error();
    const THostileFile file = GetParam().Make();
    const std::u16string name = Platform::Utf8ToUtf16(Dir.Write("crafted.tif", file.Bytes));
    const auto size = static_cast<int64_t>(file.Bytes.size());

    // The request's file work, on this program's own copy of the front.
    bool valid = false;
    const int64_t peak = TestSupport::PeakAllocation::PeakDuring(
        [&] { valid = Plugin::EnsureInfo(name); });
    EXPECT_TRUE(valid) << file.Name;

    // What its analysis takes from the plugin's file stream over the file.
    TestSupport::TFileStreamOver over(Dir / "crafted.tif");
    ASSERT_TRUE(over.File.IsOpen()) << Platform::SystemErrorText(over.Error);
    TestSupport::TCountingStream stream(over.Stream);
    Summary::TPicmeta info;
    Summary::AnalyzeImage(stream, info);

    // One request through the loaded plugin, its first for this file.
    int32_t frames = -1;
    int32_t result = 0;
    const std::optional<TestSupport::TSystemReads> reads = TestSupport::SystemReadsDuring(
        [&] { result = Host.GetValueW(name.c_str(), 3, 0, &frames, sizeof frames, 0); });
    std::cout << "[   COST   ] " << file.Name << " (" << size << " bytes): request peak " << peak
              << " bytes in use; the analysis " << stream.Reads << " reads of " << stream.BytesRead << " bytes, "
              << stream.Seeks << " seeks; the request ";
    if (reads)
        std::cout << reads->Calls << " system reads of " << reads->Bytes << " bytes\n";
    else
        std::cout << "not counted: this system keeps no count of a process's reads\n";

    EXPECT_EQ(result, 1) << file.Name;
    EXPECT_EQ(frames, GetParam().Frames) << file.Name;
    EXPECT_EQ(info.Frames, GetParam().Frames) << file.Name;
    EXPECT_LE(peak, kMemoryCap) << file.Name;
    EXPECT_LE(stream.Reads, kAnalysisReads.For(size)) << file.Name << ": reads at most " << kAnalysisReads;
    EXPECT_LE(stream.Seeks, kAnalysisReads.For(size)) << file.Name << ": seeks at most " << kAnalysisReads;
    EXPECT_LE(stream.BytesRead, kAnalysisBytes.For(size)) << file.Name << ": bytes at most " << kAnalysisBytes;
    if (reads) {
        EXPECT_GE(reads->Calls, 1) << file.Name;
        EXPECT_LE(reads->Calls, stream.Reads) << file.Name << ": system reads at most the analysis's reads";
        EXPECT_LE(reads->Bytes, kAnalysisBytes.For(size)) << file.Name << ": system bytes at most " << kAnalysisBytes;
    }
}

using namespace TestSupport;

INSTANTIATE_TEST_SUITE_P(HostileFiles, BoundedRequest,
                         ::testing::Values(TCase{AllEntriesPresent, 1}, TCase{BigTiffCountHuge, 0},
                                           TCase{BigTiffValueCountsHuge, 1}, TCase{DngSubIfdCountHuge, 1},
                                           TCase{[] { return DngManySubIfds(1000000); }, 1},
                                           TCase{[] { return DngSubIfdsIntoLongChain(100000); }, 1},
                                           TCase{[] { return DngSubIfdsIntoEmptyRun(20000, 20000); }, 1},
                                           TCase{[] { return DngSubIfdsIntoChainReadAtPosition(20000); }, 1},
                                           TCase{[] { return DngSubIfdsIntoWideDirectory(20000); }, 1},
                                           // The steps allowed count two a directory.
                                           TCase{[] { return LongChain(1000000, false); },
                                                 static_cast<int32_t>(TiffData::TWorkCounter::kLimit / 2)},
                                           // A falling chain's cycle search runs out of steps: the
                                           // walk ends where it began, behind the offsets stored.
                                           TCase{[] { return LongChain(1000000, true); },
                                                 TiffData::kKeysBeforeSearch + 1},
                                           TCase{OffsetsBeyondEnd, 1},
                                           TCase{[] { return UnseekableEmptyRun(250000, false); }, 1},
                                           TCase{[] { return DngSubIfdsAfterAFullKeyTable(30000, 100000); }, 1}));

// The file that once held a request for ever (its cycle search went on after
// its successor stopped), and its kin that loop back to the chain's first
// and last directories, asked for every field through the loaded plugin as a
// host asks: each request ends with an answer. (Their walks jump back and
// forth over the chain, so the stream's buffer is filled again and again:
// they read more bytes than the files above, within the reads their work
// allows.)
class LoopingChainRequest : public TPluginRequestTest<uint32_t> {};

TEST_P(LoopingChainRequest, EveryFieldIsAnswered)
{
    ASSERT_TRUE(Host.Loaded()) << Host.Error();
    const uint32_t loopTo = GetParam();
    const THostileFile file = TestSupport::DngSubIfdsIntoLoopingChain(40, 1000, loopTo, 3800);
    const std::u16string name = Platform::Utf8ToUtf16(Dir.Write("looping.dng", file.Bytes));
    for (int32_t field = 0; field < 15; ++field) {
        alignas(8) char buffer[256] = {};
        const int32_t result = Host.GetValueW(name.c_str(), field, 0, buffer, sizeof buffer, 0);
        // A value, or none for what the file does not say (its resolution).
        EXPECT_TRUE(result > 0 || result == ContentPlugin::ft_fieldempty) << file.Name << ": field " << field;
        if (field == 0) {
            EXPECT_EQ(result, ContentPlugin::ft_numeric_32) << file.Name << ": no Width";
        }
        if (field == 3) {
            int32_t frames = 0;
            std::memcpy(&frames, buffer, sizeof frames);
            EXPECT_EQ(frames, 1) << file.Name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LoopTargets, LoopingChainRequest, ::testing::Values(499u, 0u, 999u));

// A request in which any one allocation fails answers an empty field, and
// leaves the value lock free and the front usable: the failure is caught
// once, where it becomes the host's answer, and every handle, the lock
// included, is released on the way there. Nothing of the failed analysis is
// kept, not even half of its name: the next request for the same file, with
// memory back, analyses it afresh and answers its true value, and a request
// for an empty name gets no file's values.
TEST(RequestAllocationFailure, AnyFailedAllocationEndsInAnEmptyField)
{
    namespace Tag = TiffData::Tag;
    TiffBuilder::TTiffBuilder b;
    const int d = b.AddIfd();
    b.Long(d, Tag::ImageWidth, {640});
    b.Long(d, Tag::ImageLength, {480});
    b.Short(d, Tag::Compression, {3});  // "CCITT Group 3 fax encoding": a text too long to be kept inline
    const TestSupport::TTempDir dir;
    const std::u16string a = Platform::Utf8ToUtf16(dir.Write("a.tif", b.Build()));
    const std::u16string other = Platform::Utf8ToUtf16(dir.Write("other.tif", b.Build()));
    constexpr int32_t kCompression = 14;
    // The cache as the library's load leaves it, with no read buffer and no
    // room for a name yet, so that a miss makes every allocation it can:
    // the buffer, the reader's entries, the long compression text and the
    // copy of the name.
    // (Swapped out, not assigned: an assignment would keep the strings'
    // storage.)
    const auto fresh = [] {
        Plugin::TLastInfo empty;
        std::swap(Plugin::LastInfo(), empty);
    };

    // This program's own copy of the front, with its own lock.
    ASSERT_TRUE(Platform::CreateValueLock());
    char buffer[64] = {};
    // A first request makes what a process makes once, whatever the file.
    ASSERT_EQ(Plugin::GetValue(other.c_str(), kCompression, buffer, sizeof buffer), ContentPlugin::ft_string);
    fresh();
    const int64_t before = TestSupport::PeakAllocation::Allocations.load();
    ASSERT_EQ(Plugin::GetValue(a.c_str(), kCompression, buffer, sizeof buffer), ContentPlugin::ft_string);
    const int64_t allocations = TestSupport::PeakAllocation::Allocations.load() - before;
    ASSERT_GE(allocations, 3);
    std::cout << "[  ALLOC   ] one request makes " << allocations << " allocations\n";

    for (int64_t n = 1; n <= allocations; ++n) {
        fresh();
        TestSupport::PeakAllocation::FailIn = n;
        const int32_t result = Plugin::GetValue(a.c_str(), kCompression, buffer, sizeof buffer);
        TestSupport::PeakAllocation::FailIn = 0;
        EXPECT_EQ(result, ContentPlugin::ft_fieldempty) << "allocation " << n << " of " << allocations << " failed";
        EXPECT_EQ(Plugin::GetValue(u"", kCompression, buffer, sizeof buffer), ContentPlugin::ft_fieldempty)
            << "an empty name after failing allocation " << n;
        // The lock is taken again after the failed request, and the file is
        // analysed afresh.
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(Plugin::GetValue(a.c_str(), kCompression, buffer, sizeof buffer), ContentPlugin::ft_string)
            << "the request after failing allocation " << n;
        EXPECT_STREQ(buffer, "CCITT Group 3 fax encoding") << "the request after failing allocation " << n;
        EXPECT_EQ(Plugin::GetValue(other.c_str(), kCompression, buffer, sizeof buffer), ContentPlugin::ft_string)
            << "another file after failing allocation " << n;
    }
    Platform::DeleteValueLock();
}

}  // namespace

namespace {

// How a crafted file's walks end.
enum class TEnd {
    Whole,    // before any limit: Frames as the file was made
    Ceiling,  // near the stream's ceiling on system reads
    Steps,    // on the analysis's steps, short of the ceiling
};

struct TCeilingCase {
    std::function<TestSupport::TSparseFile()> Make;
    TEnd End;
    int32_t Frames;  // where End is Whole
};

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kTiB = int64_t{1} << 40;

// What the analysis of one file through the plugin's file stream read from
// the system, as the test counted it.
struct TStreamCost {
    int64_t Calls = 0;
    int64_t Bytes = 0;
    bool NearCeiling = false;
    Summary::TPicmeta Info;
};

TStreamCost AnalyseThrough(const std::string& path, int64_t perCall)
{
    TestSupport::TFileStreamOver over(path, perCall);
    EXPECT_TRUE(over.File.IsOpen()) << Platform::SystemErrorText(over.Error);
    TStreamCost cost;
    Summary::AnalyzeImage(over.Stream, cost.Info);
    cost.Calls = over.Stream.Calls;
    cost.Bytes = over.Stream.Bytes;
    cost.NearCeiling = over.Stream.NearCeiling();
    return cost;
}

class CeilingOnEveryRequest : public TPluginRequestTest<TCeilingCase> {};

// Whatever size the file claims, one analysis keeps to the file stream's
// ceiling on system reads and bytes, counted here as the system is asked,
// through a stream that delivers what it is asked and through streams that
// deliver 512 bytes or a byte a call (which, short of the ceiling, give the
// same record); the walks end as the case says; and every field is answered
// through the loaded plugin within a time that the ceiling makes short (25
// ms here at the most, 90 ms under Wine; the bound leaves room for the
// sanitizers).
TEST_P(CeilingOnEveryRequest, FifteenFieldsWithinTheCeiling)
{
    ASSERT_TRUE(Host.Loaded()) << Host.Error();
    const TCeilingCase& c = GetParam();
    const TestSupport::TSparseFile file = c.Make();
    const std::string path = Dir / "crafted.dng";
    if (!file.WriteTo(path))
        GTEST_SKIP() << "this file system cannot hold a sparse file of " << file.Size << " bytes";

    const TStreamCost whole = AnalyseThrough(path, 0);
    for (const int64_t perCall : {int64_t{0}, int64_t{512}, int64_t{1}}) {
        const TStreamCost cost = perCall == 0 ? whole : AnalyseThrough(path, perCall);
        std::cout << "[ CEILING  ] " << file.Name;
        if (perCall > 0)
            std::cout << ", " << perCall << " bytes a read";
        std::cout << ": " << cost.Calls << " system reads of " << cost.Bytes << " bytes"
                  << (cost.NearCeiling ? ", near the ceiling" : "") << ", Frames " << cost.Info.Frames << "\n";
        EXPECT_LE(cost.Calls, Plugin::TFileStream::kMaxSystemReads) << file.Name;
        EXPECT_LE(cost.Bytes, Plugin::TFileStream::kMaxSystemBytes) << file.Name;
        if (!cost.NearCeiling) {
            EXPECT_EQ(cost.Info, whole.Info) << file.Name << ": " << perCall << " bytes a read";
        }
    }
    EXPECT_EQ(whole.NearCeiling, c.End == TEnd::Ceiling) << file.Name;
    if (c.End == TEnd::Whole) {
        EXPECT_EQ(whole.Info.Frames, c.Frames) << file.Name;
    }

    const std::u16string name = Platform::Utf8ToUtf16(path);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t field = 0; field < 15; ++field) {
        alignas(8) char value[256] = {};
        const int32_t result = Host.GetValueW(name.c_str(), field, 0, value, sizeof value, 0);
        EXPECT_TRUE(result > 0 || result == ContentPlugin::ft_fieldempty) << file.Name << ": field " << field;
        if (field == 3 && result > 0) {
            int32_t frames = 0;
            std::memcpy(&frames, value, sizeof frames);
            EXPECT_EQ(frames, whole.Info.Frames) << file.Name;
        }
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ CEILING  ] " << file.Name << ": fifteen fields in " << elapsed * 1000 << " ms\n";
    EXPECT_LT(elapsed, 2.0) << file.Name;
}

using TestSupport::Chain;
using TestSupport::CountCoversTheFile;
using TestSupport::ManySubIfdsOverFewDirectories;
using TestSupport::SubIfdsIntoEmptyRun;

INSTANTIATE_TEST_SUITE_P(
    Families, CeilingOnEveryRequest,
    ::testing::Values(
        // Runs whose directories a page or a few hold: read once, walked
        // again from the header index until the sub-directory steps run out.
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(kMiB, 20000, 200, 16, false); }, TEnd::Whole, 1},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(kMiB, 1000, 100, 4100, false); }, TEnd::Whole, 1},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(kMiB, 1000, 100, 4100, true); }, TEnd::Whole, 1},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(16 * kMiB, 20000, 1000, 16400, false); }, TEnd::Whole, 1},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(16 * kMiB, 20000, 1000, 16400, true); }, TEnd::Whole, 1},
        // Runs of more directories, each in a page of its own, than the
        // ceiling lets be read.
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(4 * kGiB, 100000, 5000, 16400, true); }, TEnd::Ceiling, 0},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(kTiB, 100000, 5000, 20000000, false); }, TEnd::Ceiling, 0},
        TCeilingCase{[] { return SubIfdsIntoEmptyRun(kTiB, 100000, 5000, 20000000, true); }, TEnd::Ceiling, 0},
        // Chains laid out a directory after another: counted whole within
        // the steps allowed, forward and backward; a falling one whose cycle
        // search takes more steps than are allowed ends on them.
        TCeilingCase{[] { return Chain(16 * kMiB, 200000, 36, false, false); }, TEnd::Whole, 200001},
        TCeilingCase{[] { return Chain(16 * kMiB, 50000, 36, true, false); }, TEnd::Whole, 50001},
        TCeilingCase{[] { return Chain(16 * kMiB, 200000, 36, true, false); }, TEnd::Steps, 0},
        // Looping chains whose directories lie in pages of their own: a
        // short one is searched within the ceiling, long ones end there.
        TCeilingCase{[] { return Chain(16 * kMiB, 1000, 8200, false, true); }, TEnd::Whole, 1001},
        TCeilingCase{[] { return Chain(16 * kMiB, 1000, 8200, true, true); }, TEnd::Whole, 1001},
        TCeilingCase{[] { return Chain(kTiB, 5000, 20000000, false, true); }, TEnd::Ceiling, 0},
        TCeilingCase{[] { return Chain(kTiB, 5000, 20000000, true, true); }, TEnd::Ceiling, 0},
        TCeilingCase{[] { return Chain(kTiB, 20000, 20000000, true, false); }, TEnd::Ceiling, 0},
        // A directory whose count covers the file: its entries are looked
        // through for the tags that are not there, within the ceiling; one
        // that claims more entries than a count may have is no image.
        TCeilingCase{[] { return CountCoversTheFile(kMiB); }, TEnd::Whole, 1},
        TCeilingCase{[] { return CountCoversTheFile(4 * kGiB); }, TEnd::Ceiling, 0},
        TCeilingCase{[] { return CountCoversTheFile(kTiB); }, TEnd::Whole, 0},
        TCeilingCase{[] { return ManySubIfdsOverFewDirectories(16 * kMiB, 1000000 / 8, 8); }, TEnd::Whole, 1},
        TCeilingCase{[] { return ManySubIfdsOverFewDirectories(kTiB, 1000000 / 8, 8); }, TEnd::Whole, 1}));

}  // namespace
