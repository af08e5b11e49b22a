// One request for a crafted file that claims far more than it holds costs
// bounded memory and little time: the memory of the file work behind a
// request (existence test, opening, stream, analysis) counted by a replaced
// operator new, and the time of one request through the loaded plugin.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "plugin/cache.h"
#include "plugin/contentplugin.h"
#include "plugin/requests.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/peakallocation.h"
#include "tests/support/pluginhost.h"
#include "tests/support/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace {

using TestSupport::THostileFile;

constexpr int64_t kMemoryCap = 4 << 20;
constexpr double kTimeCapSeconds = 1.0;
// Timing is asserted only in optimised builds without a sanitizer, whose
// run-time checks make every memory access several times slower.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kTimed = true;
#else
constexpr bool kTimed = false;
#endif

struct TCase {
    std::function<THostileFile()> Make;
    int32_t Frames;  // what field 3 answers, from how the file was made
};

class BoundedRequest : public ::testing::TestWithParam<TCase> {
protected:
    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
};

TEST_P(BoundedRequest, OneRequestStaysWithinMemoryAndTime)
{
    ASSERT_TRUE(Host.Loaded()) << Host.Error();
    const THostileFile file = GetParam().Make();
    const std::u16string name = Platform::Utf8ToUtf16(Dir.Write("crafted.tif", file.Bytes));

    // The request's file work, on this program's own copy of the front.
    bool valid = false;
    const int64_t peak = TestSupport::PeakAllocation::PeakDuring(
        [&] { valid = Platform::FileExists(name) && Plugin::EnsureInfo(name); });
    EXPECT_TRUE(valid) << file.Name;

    // One request through the loaded plugin, its first for this file.
    int32_t frames = -1;
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = Host.GetValueW(name.c_str(), 3, 0, &frames, sizeof frames, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[   COST   ] " << file.Name << " (" << file.Bytes.size() << " bytes): request peak " << peak
              << " bytes in use, " << seconds * 1000 << " ms\n";

    EXPECT_EQ(result, 1) << file.Name;
    EXPECT_EQ(frames, GetParam().Frames) << file.Name;
    EXPECT_LE(peak, kMemoryCap) << file.Name;
    if (kTimed) {
        EXPECT_LT(seconds, kTimeCapSeconds) << file.Name;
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
                                           TCase{[] { return LongChain(1000000, false); }, 1000000},
                                           TCase{[] { return LongChain(1000000, true); }, 1000000},
                                           TCase{OffsetsBeyondEnd, 1},
                                           TCase{[] { return UnseekableEmptyRun(250000, false); }, 1}));

// A request in which any one allocation fails answers an empty field, and
// leaves the value lock free and the front usable: the failure is caught
// once, where it becomes the host's answer, and every handle, the lock
// included, is released on the way there.
TEST(RequestAllocationFailure, AnyFailedAllocationEndsInAnEmptyField)
{
    namespace Tag = TiffData::Tag;
    TestSupport::TTiffBuilder b;
    const int d = b.AddIfd();
    b.Long(d, Tag::ImageWidth, {640});
    b.Long(d, Tag::ImageLength, {480});
    b.Short(d, Tag::Compression, {3});  // "CCITT Group 3 fax encoding": a text too long to be kept inline
    const TestSupport::TTempDir dir;
    const std::u16string a = Platform::Utf8ToUtf16(dir.Write("a.tif", b.Build()));
    const std::u16string other = Platform::Utf8ToUtf16(dir.Write("other.tif", b.Build()));
    constexpr int32_t kCompression = 14;

    // This program's own copy of the front, with its own lock.
    Platform::CreateValueLock();
    char buffer[64] = {};
    ASSERT_EQ(Plugin::GetValue(other, kCompression, buffer, sizeof buffer), ContentPlugin::ft_string);
    const int64_t before = TestSupport::PeakAllocation::Allocations.load();
    ASSERT_EQ(Plugin::GetValue(a, kCompression, buffer, sizeof buffer), ContentPlugin::ft_string);
    const int64_t allocations = TestSupport::PeakAllocation::Allocations.load() - before;
    ASSERT_GT(allocations, 2);
    std::cout << "[  ALLOC   ] one request makes " << allocations << " allocations\n";

    for (int64_t n = 1; n <= allocations; ++n) {
        // The other file first, so that a is a miss again, and the lock is
        // taken again after the failed request.
        ASSERT_EQ(Plugin::GetValue(other, kCompression, buffer, sizeof buffer), ContentPlugin::ft_string)
            << "after failing allocation " << n - 1;
        TestSupport::PeakAllocation::FailIn = n;
        const int32_t result = Plugin::GetValue(a, kCompression, buffer, sizeof buffer);
        TestSupport::PeakAllocation::FailIn = 0;
        EXPECT_EQ(result, ContentPlugin::ft_fieldempty) << "allocation " << n << " of " << allocations << " failed";
    }
    Platform::DeleteValueLock();
}

}  // namespace
