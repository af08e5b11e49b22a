// Every input kept in fuzz/regressions/ (inputs that once made a fuzz target
// fail, and a few interesting ones from its corpus) through the analysis over
// a memory stream: within the reads and seeks its bound on work allows, the
// record obeys the rules that hold for any input, a second analysis gives
// the same record, and the same analysis over the
// plain directory reader gives exactly the same record (where it can finish
// in reasonable time: fuzz/oraclescope.h).
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fuzz/boundedanalysis.h"
#include "fuzz/invariants.h"
#include "fuzz/oraclescope.h"
#include "fuzz/regressionfiles.h"
#include "summary/analysis.h"
#include "summary/picmeta.h"
#include "tests/support/plainanalysis.h"
#include "tiffdata/stream.h"
#include "tests/support/records.h"

namespace FuzzChecks {
// Failures name the file, not its bytes.
inline void PrintTo(const TRegressionFile& file, std::ostream* out) { *out << file.Name; }
}  // namespace FuzzChecks

namespace {

using FuzzChecks::TRegressionFile;
using Summary::TPicmeta;

class FuzzRegression : public testing::TestWithParam<TRegressionFile> {};

TEST(FuzzRegressionFolder, HoldsInputsOfBothTargets)
{
    int analysis = 0;
    int requests = 0;
    for (const TRegressionFile& file : FuzzChecks::RegressionFiles()) {
        analysis += file.Name.starts_with("fuzz_analysis/");
        requests += file.Name.starts_with("fuzz_requests/");
    }
    EXPECT_GT(analysis, 0) << "no inputs in " << FuzzChecks::RegressionFolder() / "fuzz_analysis";
    EXPECT_GT(requests, 0) << "no inputs in " << FuzzChecks::RegressionFolder() / "fuzz_requests";
}

TEST_P(FuzzRegression, AnalysisKeepsItsRulesAndMatchesItselfOverThePlainReader)
{
    const std::span<const uint8_t> bytes(GetParam().Bytes);

    TPicmeta info;
    bool result = false;
    EXPECT_EQ(FuzzChecks::AnalyzeWithinBound(bytes, info, result), "");
    EXPECT_EQ(FuzzChecks::CheckSummary(bytes, result, info), "") << TestSupport::DescribeRecord(info);

    TiffData::TMemoryStream again(bytes);
    TPicmeta second;
    Summary::AnalyzeImage(again, second);
    EXPECT_EQ(second, info) << "a second analysis of the same bytes";

    if (!FuzzChecks::OracleApplies(bytes))
        return;  // too many SubIFDs for the plain reader to finish soon
    TiffData::TMemoryStream plainStream(bytes);
    TPicmeta plain;
    TestSupport::AnalyzeWithPlainReader(plainStream, plain);
    EXPECT_EQ(info, plain) << "the library's reader, then the plain reader";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(FuzzChecks::RegressionFiles()),
                         [](const testing::TestParamInfo<TRegressionFile>& param) {
                             return FuzzChecks::TestNameOf(param.param.Name);
                         });

}  // namespace
