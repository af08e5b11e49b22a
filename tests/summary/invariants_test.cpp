// The fuzz targets' rules on a record of bytes without a summary: each value
// that such a record must not hold is caught, so that a check over it can
// fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "fuzz/invariants.h"
#include "summary/picmeta.h"

namespace {

using Summary::TPicmeta;

// Not a TIFF: a bitmap's first bytes.
const std::vector<uint8_t> kBitmap{'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0};
// A TIFF header whose first directory, at 8, is not there.
const std::vector<uint8_t> kHeaderOnly{'I', 'I', 42, 0, 8, 0, 0, 0};

struct TFieldCase {
    const char* Name;
    void (*Set)(TPicmeta&);
    bool AllowedWithoutSummary;  // written before the analysis can give up
};

void PrintTo(const TFieldCase& c, std::ostream* out) { *out << c.Name; }

class RecordWithoutSummary : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(RecordWithoutSummary, HoldsNoValueOfItsOwn)
{
    const TFieldCase& c = GetParam();
    const TPicmeta empty;
    ASSERT_EQ(FuzzChecks::CheckSummary(kBitmap, false, empty), "");
    TPicmeta failed;
    failed.Format = u"TIFF";
    ASSERT_EQ(FuzzChecks::CheckSummary(kHeaderOnly, false, failed), "");

    TPicmeta bitmap;
    c.Set(bitmap);
    EXPECT_EQ(FuzzChecks::CheckSummary(kBitmap, false, bitmap),
              "a file shorter than 8 bytes or without II/MM left more than Valid false");

    c.Set(failed);
    if (c.AllowedWithoutSummary) {
        EXPECT_EQ(FuzzChecks::CheckSummary(kHeaderOnly, false, failed), "");
    } else {
        EXPECT_EQ(FuzzChecks::CheckSummary(kHeaderOnly, false, failed),
                  "a file without a summary has values besides Format and Frames");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RecordWithoutSummary,
    ::testing::Values(TFieldCase{"Width", [](TPicmeta& r) { r.Width = 1; }, false},
                      TFieldCase{"Height", [](TPicmeta& r) { r.Height = -1; }, false},
                      TFieldCase{"BitDepth", [](TPicmeta& r) { r.BitDepth = 8; }, false},
                      TFieldCase{"DpiX", [](TPicmeta& r) { r.DpiX = 72; }, false},
                      TFieldCase{"DpiY", [](TPicmeta& r) { r.DpiY = 72; }, false},
                      TFieldCase{"Frames", [](TPicmeta& r) { r.Frames = 1; }, true},
                      TFieldCase{"Photometric", [](TPicmeta& r) { r.Photometric = 2; }, false},
                      TFieldCase{"Format", [](TPicmeta& r) { r.Format = u"TIFF"; }, true},
                      TFieldCase{"Color", [](TPicmeta& r) { r.Color = u"RGB"; }, false},
                      TFieldCase{"Compression", [](TPicmeta& r) { r.Compression = "None"; }, false},
                      TFieldCase{"BitsPerSample", [](TPicmeta& r) { r.BitsPerSample = 8; }, false},
                      TFieldCase{"SamplesPerPixel", [](TPicmeta& r) { r.SamplesPerPixel = 3; }, false}),
    [](const ::testing::TestParamInfo<TFieldCase>& param) { return std::string(param.param.Name); });

}  // namespace
