// Every input kept in fuzz/regressions/ (inputs that once made a fuzz target
// fail, and a few interesting ones from its corpus) through the request path
// of the built plugin, as the request fuzzer asks: written to a file, every
// field and one index on either side of the catalogue asked through
// ContentGetValueW with the buffer a host passes and with small ones. Each
// answer must be a code its field can give, agree with the analysis of the
// same bytes in memory, and keep its text within the limit.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/regressionfiles.h"
#include "fuzz/requestchecks.h"
#include "plugin/catalogue.h"
#include "summary/analysis.h"
#include "tests/support/pluginhost.h"
#include "tests/support/requestfixture.h"
#include "tiffdata/stream.h"

namespace FuzzChecks {
// Failures name the file, not its bytes.
inline void PrintTo(const TRegressionFile& file, std::ostream* out) { *out << file.Name; }
}  // namespace FuzzChecks

namespace {

using FuzzChecks::TRegressionFile;

class FuzzRegressionRequests : public testing::TestWithParam<TRegressionFile> {
protected:
    void SetUp() override { ASSERT_TRUE(Host.Loaded()) << Host.Error(); }

    // One request into a buffer of exactly maxlen bytes, checked.
    void Ask(const std::u16string& name, const Summary::TPicmeta& expected, int32_t field, int32_t maxlen)
    {
        const size_t size = maxlen > 0 ? static_cast<size_t>(maxlen) : 0;
        std::vector<uint8_t> buffer(size + 1, FuzzChecks::kFill);  // one byte more, to see a write past maxlen
        const int32_t code = Host.GetValueW(name.c_str(), field, 0, buffer.data(), maxlen, 0);
        EXPECT_EQ(FuzzChecks::CheckAnswer(expected, field, maxlen, code, std::span(buffer).first(size)), "");
        EXPECT_EQ(buffer[size], FuzzChecks::kFill) << "field " << field << " wrote past maxlen " << maxlen;
    }

    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
};

TEST_P(FuzzRegressionRequests, EveryAnswerIsWellFormedAndAgreesWithTheAnalysis)
{
    const std::vector<uint8_t>& bytes = GetParam().Bytes;
    TiffData::TMemoryStream stream(bytes);
    Summary::TPicmeta expected;
    Summary::AnalyzeImage(stream, expected);

    // Two names, so that the second file is a cache miss after the first.
    for (const char* fileName : {"first.tif", "second.tif"}) {
        const std::u16string name = TestSupport::Wide(Dir.Write(fileName, bytes));
        for (int32_t field = -1; field <= Plugin::kFieldCount; ++field)
            Ask(name, expected, field, 1024);
        for (const int32_t maxlen : {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 27})
            for (int32_t field = 0; field < Plugin::kFieldCount; ++field)
                Ask(name, expected, field, maxlen);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionRequests, testing::ValuesIn(FuzzChecks::RegressionFiles()),
                         [](const testing::TestParamInfo<TRegressionFile>& param) {
                             return FuzzChecks::TestNameOf(param.param.Name);
                         });

}  // namespace
