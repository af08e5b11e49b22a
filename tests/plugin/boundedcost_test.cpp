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
#include "tests/support/hostilefiles.h"
#include "tests/support/peakallocation.h"
#include "tests/support/pluginhost.h"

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

}  // namespace
