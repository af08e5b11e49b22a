// The file header: byte order, version, the first directory's offset and the
// CR2 mark, from the first bytes of a file, and where the reads leave the
// stream (the walk that follows may read where it stands).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tiffdata/header.h"
#include "tiffdata/stream.h"

namespace {

using TiffData::THeader;

struct THeaderCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    THeader Expected;
    int64_t PositionAfter = 0;
};

void PrintTo(const THeaderCase& c, std::ostream* os) { *os << c.Name; }

THeader Tiff(bool littleEndian, uint16_t version, uint32_t at4, int64_t firstOffset, bool cr2 = false)
{
    THeader h;
    h.Tiff = true;
    h.LittleEndian = littleEndian;
    h.Version = version;
    h.BigTiff = version == 43;
    h.At4 = at4;
    h.FirstOffset = firstOffset;
    h.Cr2 = cr2;
    return h;
}

constexpr bool kII = true;
constexpr bool kMM = false;

const THeaderCase kHeaderCases[] = {
    {"ClassicLittleEndian", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, Tiff(kII, 42, 8, 8), 8},
    {"ClassicBigEndian", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0}, Tiff(kMM, 42, 8, 8), 8},
    // The first directory's offset as an unsigned 32-bit number.
    {"ClassicOffsetAbove2To31", {'I', 'I', 42, 0, 0, 0, 0, 0x80}, Tiff(kII, 42, 0x80000000u, 0x80000000ll), 8},
    {"BigTiffLittleEndian", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, Tiff(kII, 43, 8, 16), 16},
    // At byte 4 the offset size 8 and the word 0 read as 8 x 2^16: the probe
    // runs and finds the high 16 bits of the offset.
    {"BigTiffBigEndian", {'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}, Tiff(kMM, 43, 0x00080000u, 16), 16},
    // Offset size 4 and a reserved word that is not 0: both ignored.
    {"BigTiffOffsetSizeAndReservedWordIgnored", {'I', 'I', 43, 0, 4, 0, 0xFF, 0xFF, 16, 0, 0, 0, 0, 0, 0, 0},
     Tiff(kII, 43, 0xFFFF0004u, 16), 16},
    // All 64 bits of the offset, read in the file's byte order.
    {"BigTiffOffsetOf64Bits", {'I', 'I', 43, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0x08},
     Tiff(kII, 43, 8, 0x0807060504030201ll), 16},
    // The offset's high bits in a big-endian BigTIFF spell "CR" as read.
    {"BigTiffBigEndianWithTheCr2MarkInItsOffset", {'M', 'M', 0, 43, 0, 8, 0, 0, 'R', 'C', 0, 0, 0, 0, 0, 16},
     Tiff(kMM, 43, 0x00080000u, 0x5243000000000010ll, true), 16},
    {"OrfLittleEndianRO", {'I', 'I', 'R', 'O', 8, 0, 0, 0}, Tiff(kII, 0x4F52, 8, 8), 8},
    {"OrfLittleEndianRS", {'I', 'I', 'R', 'S', 8, 0, 0, 0}, Tiff(kII, 0x5352, 8, 8), 8},
    {"OrfBigEndianOR", {'M', 'M', 'O', 'R', 0, 0, 0, 8}, Tiff(kMM, 0x4F52, 8, 8), 8},
    {"HdPhoto", {'I', 'I', 0xBC, 0x01, 32, 0, 0, 0, 0, 0}, Tiff(kII, 0x01BC, 32, 32), 10},
    {"Cr2", {'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0, 0, 0, 0, 0}, Tiff(kII, 42, 16, 16, true), 10},
    // The mark is a number in the file's byte order: "CR" in a big-endian file is not it, "RC" is.
    {"Cr2BytesInABigEndianFile", {'M', 'M', 0, 42, 0, 0, 0, 16, 'C', 'R', 0, 2}, Tiff(kMM, 42, 16, 16), 10},
    {"Cr2MarkInABigEndianFile", {'M', 'M', 0, 42, 0, 0, 0, 16, 'R', 'C', 0, 2}, Tiff(kMM, 42, 16, 16, true), 10},
    // A first directory at 8 starts where the mark would stand: no probe.
    {"Cr2BytesWhereTheFirstDirectoryStarts", {'I', 'I', 42, 0, 8, 0, 0, 0, 'C', 'R', 0, 0}, Tiff(kII, 42, 8, 8), 8},
    {"OtherVersion", {'I', 'I', 7, 0, 8, 0, 0, 0}, Tiff(kII, 7, 8, 8), 8},
    {"BitmapMark", {'B', 'M', 42, 0, 8, 0, 0, 0}, THeader{}, 8},
    {"MixedMark", {'I', 'M', 42, 0, 8, 0, 0, 0}, THeader{}, 8},
    {"Empty", {}, THeader{}, 0},
    // Shorter than 8 bytes: those not delivered count as 0.
    {"ClassicOf7Bytes", {'I', 'I', 42, 0, 8, 0, 0}, Tiff(kII, 42, 8, 8), 7},
    {"MarkAlone", {'M', 'M'}, Tiff(kMM, 0, 0, 0), 8},
    {"HalfAMark", {'I'}, THeader{}, 1},
    // Shorter than 16 bytes: the probe and the BigTIFF offset count the missing bytes as 0.
    {"Cr2OfOneMarkByte", {'I', 'I', 42, 0, 16, 0, 0, 0, 'C'}, Tiff(kII, 42, 16, 16), 9},
    {"BigTiffOf10Bytes", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 1}, Tiff(kII, 43, 8, 0x0110), 10},
    {"BigTiffOf8Bytes", {'I', 'I', 43, 0, 8, 0, 0, 0}, Tiff(kII, 43, 8, 0), 8},
    {"BigTiffBigEndianOf12Bytes", {'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 1}, Tiff(kMM, 43, 0x00080000u, 1ll << 32),
     12},
};

class HeaderTest : public testing::TestWithParam<THeaderCase> {};

TEST_P(HeaderTest, ReadsTheFieldsAndLeavesTheStreamBehindItsLastRead)
{
    const THeaderCase& c = GetParam();
    TiffData::TMemoryStream stream(c.Bytes);
    const THeader h = TiffData::ReadHeader(stream);
    EXPECT_EQ(h.Tiff, c.Expected.Tiff);
    EXPECT_EQ(h.LittleEndian, c.Expected.LittleEndian);
    EXPECT_EQ(h.Version, c.Expected.Version);
    EXPECT_EQ(h.BigTiff, c.Expected.BigTiff);
    EXPECT_EQ(h.At4, c.Expected.At4);
    EXPECT_EQ(h.FirstOffset, c.Expected.FirstOffset);
    EXPECT_EQ(h.Cr2, c.Expected.Cr2);
    EXPECT_EQ(stream.Position(), c.PositionAfter);
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<THeaderCase>& p) { return p.param.Name; });

}  // namespace
