// Names of compression schemes and colour models.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "summary/names.h"

namespace {

using Summary::ColorName;
using Summary::CompressionName;

// The four arguments of one CompressionName call and the text it must give. In the tables below
// the photometric code and the bits per sample change the result only for code 7 in a DNG.
struct TCompressionCase {
    // The analysis in reference_analysis.cpp passes -1 when a directory has no Compression tag, so
    // -1 has to give "None", just as 0 and 1 do.
    int32_t Code;
    int32_t Photometric;
    // Bits of one sample, not of the whole pixel. The DNG cases {7, 1, 8} and {7, 1, 16} differ in
    // this field alone and give "JPEG" and "JPEG Lossless".
    int32_t BitsPerSample;
    bool IsDng;
    const char* Name;
};

// Shared by the three suites below. Their prefixes Table, Generated and DngRule keep the test
// names apart, and a new rule can be added as another suite without touching the test body.
class CompressionNames : public ::testing::TestWithParam<TCompressionCase> {};

TEST_P(CompressionNames, NameTheCode)
{
    const TCompressionCase& c = GetParam();
    // The message spells out the arguments because the suites have no name generator: a failing
    // case is otherwise known only by its index, and gtest would show the struct as raw bytes.
    EXPECT_EQ(CompressionName(c.Code, c.Photometric, c.BitsPerSample, c.IsDng), c.Name)
        << "code " << c.Code << ", photometric " << c.Photometric << ", bits " << c.BitsPerSample
        << (c.IsDng ? ", DNG" : "");
}

// Every listed code, in a plain file.
INSTANTIATE_TEST_SUITE_P(
    Table, CompressionNames,
    ::testing::Values(TCompressionCase{-1, 2, 8, false, "None"}, TCompressionCase{0, 2, 8, false, "None"},
                      TCompressionCase{1, 2, 8, false, "None"}, TCompressionCase{2, 0, 1, false, "CCITT 1D"},
                      TCompressionCase{3, 0, 1, false, "CCITT Group 3 fax encoding"},
                      TCompressionCase{4, 0, 1, false, "CCITT Group 4 fax encoding"},
                      TCompressionCase{5, 2, 8, false, "LZW"}, TCompressionCase{6, 6, 8, false, "JPEG old"},
                      TCompressionCase{7, 6, 8, false, "JPEG"}, TCompressionCase{8, 2, 8, false, "Deflate"},
                      TCompressionCase{9, 0, 1, false, "JBIG, per ITU-T T.85"},
                      TCompressionCase{10, 0, 1, false, "JBIG, per ITU-T T.43"},
                      TCompressionCase{32766, 0, 2, false, "NEXT"}, TCompressionCase{32773, 2, 8, false, "PackBits"},
                      TCompressionCase{32946, 2, 8, false, "ZIP"}, TCompressionCase{32947, 2, 8, false, "Kodak DCS"},
                      TCompressionCase{33003, 2, 8, false, "JP2K"}, TCompressionCase{34661, 0, 1, false, "JBIG"},
                      TCompressionCase{34712, 2, 8, false, "JPEG2000"},
                      TCompressionCase{34713, 32803, 12, false, "Nikon NEF"},
                      TCompressionCase{34892, 34892, 16, false, "JPEG"}, TCompressionCase{34925, 2, 8, false, "LZMA"}));

// Codes the table does not list: "$", at least four hex digits, the decimal code.
INSTANTIATE_TEST_SUITE_P(
    Generated, CompressionNames,
    ::testing::Values(TCompressionCase{11, 2, 8, false, "$000B (11)"}, TCompressionCase{255, 2, 8, false, "$00FF (255)"},
                      TCompressionCase{32767, 2, 8, false, "$7FFF (32767)"},
                      TCompressionCase{65535, 2, 8, false, "$FFFF (65535)"},
                      TCompressionCase{65536, 2, 8, false, "$10000 (65536)"},
                      TCompressionCase{-2, 2, 8, false, "$FFFFFFFE (-2)"},
                      TCompressionCase{-5, 2, 8, false, "$FFFFFFFB (-5)"},
                      TCompressionCase{INT32_MIN, 2, 8, false, "$80000000 (-2147483648)"},
                      TCompressionCase{INT32_MAX, 2, 8, false, "$7FFFFFFF (2147483647)"},
                      TCompressionCase{32765, 2, 8, false, "$7FFD (32765)"},
                      // A DNG does not change unlisted codes.
                      TCompressionCase{99, 32803, 16, true, "$0063 (99)"}));

// Code 7 in a DNG is lossless JPEG except for 8-bit YCbCr and 8-bit BlackIsZero.
INSTANTIATE_TEST_SUITE_P(
    DngRule, CompressionNames,
    ::testing::Values(TCompressionCase{7, 32803, 16, true, "JPEG Lossless"}, TCompressionCase{7, 6, 8, true, "JPEG"},
                      TCompressionCase{7, 1, 8, true, "JPEG"}, TCompressionCase{7, 1, 16, true, "JPEG Lossless"},
                      TCompressionCase{7, 6, 16, true, "JPEG Lossless"}, TCompressionCase{7, 2, 8, true, "JPEG Lossless"},
                      TCompressionCase{7, 0, 8, true, "JPEG Lossless"}, TCompressionCase{7, 34892, 8, true, "JPEG Lossless"},
                      TCompressionCase{7, -1, 8, true, "JPEG Lossless"},
                      // Not a DNG: plain JPEG whatever the photometric code.
                      TCompressionCase{7, 32803, 16, false, "JPEG"}, TCompressionCase{7, 2, 8, false, "JPEG"},
                      // 34892 stays JPEG, and other codes keep their names, in a DNG.
                      TCompressionCase{34892, 32803, 16, true, "JPEG"}, TCompressionCase{1, 32803, 16, true, "None"},
                      TCompressionCase{-1, 32803, 16, true, "None"}, TCompressionCase{6, 6, 8, true, "JPEG old"}));

// The two arguments of one ColorName call and the name it must give.
struct TColorCase {
    int32_t Photometric;
    // Bits of the whole pixel, bits per sample times samples per pixel, so 8 bits in 3 samples are
    // 24. The product is kept in 32 bits and can come out negative: 65535 * 65535 wraps to
    // -131071, one of the depths tested below.
    int32_t BitDepth;
    const char16_t* Name;  // nullptr: no name
};

class ColorNames : public ::testing::TestWithParam<TColorCase> {};

TEST_P(ColorNames, NameTheCode)
{
    const TColorCase& c = GetParam();
    const char16_t* name = ColorName(c.Photometric, c.BitDepth);
    // A code without a name must give a null pointer, not an empty string: the analysis tests the
    // pointer to decide whether to set Color at all.
    if (c.Name == nullptr) {
        EXPECT_EQ(name, nullptr) << "photometric " << c.Photometric;
    } else {
        // Has to stop the test, not just record a failure, since the next line builds a string
        // from the pointer. The strings are then compared by content; comparing the two pointers
        // would compare addresses.
        ASSERT_NE(name, nullptr) << "photometric " << c.Photometric;
        EXPECT_EQ(std::u16string(name), std::u16string(c.Name)) << "photometric " << c.Photometric;
    }
}

// Codes whose name comes from the photometric code alone. The last two cases use depths of 1 and
// -3, which would pick the bilevel name if the depth rule for codes 0 and 1 leaked into other
// codes.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorNames,
    ::testing::Values(TColorCase{2, 24, u"RGB"}, TColorCase{3, 8, u"Palette"}, TColorCase{5, 32, u"CMYK"},
                      TColorCase{6, 24, u"YCbCr"}, TColorCase{8, 24, u"CIE Lab"}, TColorCase{9, 24, u"ICC Lab"},
                      TColorCase{10, 24, u"ITU Lab"}, TColorCase{32803, 16, u"CFA (Color Filter Array)"},
                      TColorCase{34892, 48, u"LinearRaw"}, TColorCase{51177, 16, u"Depth"},
                      // The bit depth does not matter beyond codes 0 and 1.
                      TColorCase{2, 1, u"RGB"}, TColorCase{6, -3, u"YCbCr"}));

// Codes 0 and 1: bilevel up to a depth of 1 (signed), grayscale above.
INSTANTIATE_TEST_SUITE_P(
    BilevelOrGray, ColorNames,
    ::testing::Values(TColorCase{0, 1, u"BW (WhiteIsZero)"}, TColorCase{0, 8, u"Grayscale (WhiteIsZero)"},
                      TColorCase{0, 0, u"BW (WhiteIsZero)"}, TColorCase{0, 2, u"Grayscale (WhiteIsZero)"},
                      TColorCase{1, 0, u"BW (BlackIsZero)"}, TColorCase{1, 1, u"BW (BlackIsZero)"},
                      TColorCase{1, 2, u"Grayscale (BlackIsZero)"}, TColorCase{1, 16, u"Grayscale (BlackIsZero)"},
                      TColorCase{1, -131071, u"BW (BlackIsZero)"}, TColorCase{0, INT32_MIN, u"BW (WhiteIsZero)"},
                      TColorCase{1, INT32_MAX, u"Grayscale (BlackIsZero)"}));

// The header versions that name a container, and their neighbours that do not.
TEST(ContainerNames, NamedByTheVersion)
{
    // ContainerName expects the version after any byte swap. 0x2A00, 0x2B00 and 0x524F are 42, 43
    // and 0x4F52 with their bytes exchanged, as an unswapped big-endian header would give them,
    // and they must have no name. 41, 44 and 0x4F53 lie right beside listed versions and catch a
    // range test used in place of an exact one.
    const std::vector<std::pair<uint16_t, const char16_t*>> cases = {
        {42, u"TIFF"}, {43, u"BIG TIFF"}, {0x4F52, u"ORF"}, {0x5352, u"ORF"}, {41, nullptr},  {44, nullptr},
        {0, nullptr},  {0x2A00, nullptr}, {0x2B00, nullptr}, {0x524F, nullptr}, {0x4F53, nullptr}, {0xFFFF, nullptr}};
    for (const auto& [version, expected] : cases) {
        const char16_t* name = Summary::ContainerName(version);
        // Where a name is expected, a null result is replaced by "(none)", so it fails the
        // comparison with a readable message instead of building a string from a null pointer.
        if (expected == nullptr)
            EXPECT_EQ(name, nullptr) << "version " << version;
        else
            EXPECT_EQ(std::u16string(name != nullptr ? name : u"(none)"), std::u16string(expected)) << "version " << version;
    }
}

// Gaps in the table and direct neighbours of listed codes: 32802 and 32804 surround 32803, while
// 34891 and 51176 lie just below 34892 and 51177. -1 is what the analysis passes when the
// Photometric tag is absent. The cases with a depth of 1 make sure that a bilevel image gets no
// name from its depth alone.
INSTANTIATE_TEST_SUITE_P(NoName, ColorNames,
                         ::testing::Values(TColorCase{4, 1, nullptr}, TColorCase{7, 24, nullptr},
                                           TColorCase{11, 24, nullptr}, TColorCase{-1, 24, nullptr},
                                           TColorCase{-1, 1, nullptr}, TColorCase{12, 8, nullptr},
                                           TColorCase{32802, 16, nullptr}, TColorCase{32804, 16, nullptr},
                                           TColorCase{34891, 16, nullptr}, TColorCase{51176, 16, nullptr},
                                           TColorCase{65535, 8, nullptr}, TColorCase{INT32_MIN, 8, nullptr}));

}  // namespace
