// Arbitrary bytes through the analysis over the library's directory reader
// and over the plain reader kept as its oracle (tests/support/plainanalysis.h):
// the two records must be the same, field for field, whatever the bytes, for
// every input the plain reader can serve in reasonable time
// (fuzz/oraclescope.h). Slower than fuzz_analysis (the plain walk clears a
// large visited set for every directory chain), so run on its own when the
// reader or the analysis has changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/invariants.h"
#include "fuzz/oraclescope.h"
#include "fuzz/slowest.h"
#include "summary/analysis.h"
#include "tests/support/plainanalysis.h"
#include "tiffdata/stream.h"
#include "tests/support/records.h"

// As in fuzz_analysis: a small quarantine, so the memory limit sees the
// analysis and not the freed memory held back for use-after-free checks.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    FuzzChecks::TSlowest::PrintAtExit("fuzz_oracle");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzChecks::TSlowest::TTimer timer(data, size);
    const std::span<const uint8_t> bytes(data, size);
    if (!FuzzChecks::OracleApplies(bytes))
        return 0;
    TiffData::TMemoryStream stream(bytes);
    Summary::TPicmeta info;
    Summary::AnalyzeImage(stream, info);
    TiffData::TMemoryStream plainStream(bytes);
    Summary::TPicmeta plain;
    TestSupport::AnalyzeWithPlainReader(plainStream, plain);
    if (!(info == plain)) {
        std::fprintf(stderr, "fuzz_oracle: the analysis over the two readers differs\n  analysis: %s\n  plain:    %s\n",
                     TestSupport::DescribeRecord(info).c_str(), TestSupport::DescribeRecord(plain).c_str());
        std::abort();
    }
    return 0;
}
