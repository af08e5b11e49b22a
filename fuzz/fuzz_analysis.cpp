// Arbitrary bytes through the analysis over a memory stream, into a fresh
// summary record, as the last-file cache hands it over. Beside the
// sanitizers' own checks, the record must obey the rules that hold for any
// input (fuzz/invariants.h), the analysis must stay within the reads and
// seeks its bound on work allows (fuzz/boundedanalysis.h), and a second
// analysis of the same bytes must give the same record. Inputs come from
// libFuzzer's mutations and, now and then, a DNG into a looping chain
// (fuzz/loopingchains.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/boundedanalysis.h"
#include "fuzz/invariants.h"
#include "fuzz/loopingchains.h"
#include "fuzz/slowest.h"
#include "summary/analysis.h"
#include "tests/support/records.h"

namespace {

void Fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_analysis: %s\n", what.c_str());
    std::abort();
}

Summary::TPicmeta Analyze(std::span<const uint8_t> bytes, bool& result)
{
    Summary::TPicmeta info;
    if (const std::string broken = FuzzChecks::AnalyzeWithinBound(bytes, info, result); !broken.empty())
        Fail(broken);
    return info;
}

}  // namespace

// Freed memory is held back for use-after-free checks; the default 256 MiB
// of it alone would pass the 256 MiB limit that the runs set on the whole
// process, so the fuzzer would report plain churn as running out of memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    FuzzChecks::TSlowest::PrintAtExit("fuzz_analysis");
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return FuzzChecks::MutateWithLoopingChains(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzChecks::TSlowest::TTimer timer(data, size);
    const std::span<const uint8_t> bytes(data, size);
    bool result = false;
    const Summary::TPicmeta info = Analyze(bytes, result);
    if (const std::string broken = FuzzChecks::CheckSummary(bytes, result, info); !broken.empty())
        Fail(broken + "\n  record: " + TestSupport::DescribeRecord(info));
    // The repeat only for inputs up to 64 KiB: the largest ones are the
    // slowest, and instrumented they would come near the timeout twice over.
    bool again = false;
    if (size <= 65536 && (!(Analyze(bytes, again) == info) || again != result))
        Fail("a second analysis of the same bytes gave another record");
    return 0;
}
