// Byte swaps, typed reads from a stream and the sizes of the field types.
// Byte sequences in comments are written least significant byte first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tiffdata/byteorder.h"
#include "tiffdata/stream.h"

namespace {

using namespace TiffData;

TEST(Swap, Swap16ExchangesTheTwoBytes)
{
    // The literals are values, not byte sequences: 0x3412 lies in little-endian memory as 12 34,
    // which is the order the notes beside these checks use.
    EXPECT_EQ(Swap16(0x3412), 0x1234);  // 12 34 -> 34 12
    EXPECT_EQ(Swap16(0x00FF), 0xFF00);  // FF 00 -> 00 FF
    EXPECT_EQ(Swap16If(0x3412, false), 0x3412);
    EXPECT_EQ(Swap16If(0x3412, true), 0x1234);
}

TEST(Swap, Swap32WorksOnTheBitPattern)
{
    EXPECT_EQ(Swap32(0x78563412), 0x12345678);
    // 255 becomes FF in the top byte: a negative number, sign-extended when widened.
    EXPECT_EQ(Swap32(255), -16777216);  // 0xFF000000
    // Widening keeps the sign, so the upper 32 bits fill with ones. Code that wants the swapped
    // word as an unsigned number has to go through uint32_t before it widens.
    EXPECT_EQ(static_cast<int64_t>(Swap32(255)), static_cast<int64_t>(0xFFFFFFFFFF000000ull));
    // The lone top bit moves into the lowest byte as 0x80, so the most negative input gives a
    // small positive result.
    EXPECT_EQ(Swap32(INT32_MIN), 128);  // 00 00 00 80 -> 80 00 00 00
    EXPECT_EQ(Swap32If(255, false), 255);
}

TEST(Swap, Swap64ReversesEightBytes)
{
    EXPECT_EQ(Swap64(0x0807060504030201ull), 0x0102030405060708ull);
    EXPECT_EQ(Swap64If(0x0807060504030201ull, false), 0x0807060504030201ull);
    EXPECT_EQ(Swap64If(0x0807060504030201ull, true), 0x0102030405060708ull);
}

TEST(Swap, SwappingTwiceGivesTheValueBack)
{
    for (const uint64_t v : {0ull, 1ull, 0x8000000000000001ull, 0xDEADBEEFCAFEF00Dull, ~0ull}) {
        EXPECT_EQ(Swap64(Swap64(v)), v);
        // Each narrower form takes the low bits of the same pattern: 0xDEADBEEFCAFEF00D gives
        // 0xCAFEF00D, negative as int32_t, and then 0xF00D.
        const auto v32 = static_cast<int32_t>(static_cast<uint32_t>(v));
        EXPECT_EQ(Swap32(Swap32(v32)), v32);
        const auto v16 = static_cast<uint16_t>(v);
        EXPECT_EQ(Swap16(Swap16(v16)), v16);
    }
}

TEST(Swap, InPlaceFormsSwapOnlyWhenAsked)
{
    uint16_t a = 0x3412;
    Swap16InPlaceIf(a, false);
    EXPECT_EQ(a, 0x3412);
    Swap16InPlaceIf(a, true);
    EXPECT_EQ(a, 0x1234);

    uint32_t b = 0x78563412;
    Swap32InPlaceIf(b, false);
    EXPECT_EQ(b, 0x78563412u);
    Swap32InPlaceIf(b, true);
    EXPECT_EQ(b, 0x12345678u);
}

TEST(Swap, Swap32ArrayTurnsEachWordWhereItStands)
{
    // 00 00 00 01 | 00 00 00 02 | 00 00 00 03 with n = 2: the third word stays.
    const uint8_t before[12] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    uint32_t words[3];
    // The bytes are copied in and out and compared as bytes, so the expected result does not
    // depend on the byte order of the machine.
    std::memcpy(words, before, sizeof words);
    // The count is in words, not bytes: 2 covers the first 8 of the 12 bytes.
    Swap32Array(words, 2);
    uint8_t after[12];
    std::memcpy(after, words, sizeof after);
    const uint8_t expected[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(0, std::memcmp(after, expected, sizeof after));
}

TEST(Swap, Swap32ArrayWithNoWordsChangesNothing)
{
    uint32_t words[2] = {0x01020304, 0x05060708};
    Swap32Array(words, 0);
    // A negative count must act like zero. Taken as unsigned it would be huge, and the swap would
    // run far past the two words.
    Swap32Array(words, -1);
    Swap32Array(words, INT32_MIN);
    EXPECT_EQ(words[0], 0x01020304u);
    EXPECT_EQ(words[1], 0x05060708u);
}

TEST(TypedRead, ReadU16GivesTheBytesInTheCallersOrder)
{
    const std::vector<uint8_t> bytes = {0x12, 0x34};
    TMemoryStream plain(bytes);
    // The first byte is the low one: 0x12 + (0x34 << 8) = 0x3412. With the swap the same bytes
    // read as big-endian, 0x1234.
    EXPECT_EQ(ReadU16(plain, false), 0x3412);
    TMemoryStream swapped(bytes);
    EXPECT_EQ(ReadU16(swapped, true), 0x1234);
    EXPECT_EQ(swapped.Position(), 2);
}

TEST(TypedRead, ReadAtTheEndGivesZeroAndStays)
{
    const std::vector<uint8_t> bytes = {0xAA, 0xBB};
    for (const bool swap : {false, true}) {
        TMemoryStream s(bytes);
        // From here no read gets a byte, so the three can follow one another without another seek.
        s.Seek(0, TSeekOrigin::End);
        EXPECT_EQ(ReadU16(s, swap), 0);
        EXPECT_EQ(ReadU32(s, swap), 0u);
        EXPECT_EQ(ReadU64(s, swap), 0u);
        EXPECT_EQ(s.Position(), 2);
    }
}

TEST(TypedRead, ShortReadFillsTheLowBytesBeforeTheSwap)
{
    // Only AB CD left of the four bytes asked for.
    const std::vector<uint8_t> bytes = {0x00, 0xAB, 0xCD};
    TMemoryStream plain(bytes);
    plain.Seek(1, TSeekOrigin::Begin);
    EXPECT_EQ(ReadU32(plain, false), 0x0000CDABu);
    // The position moves by the two bytes delivered, not the four requested.
    EXPECT_EQ(plain.Position(), 3);

    TMemoryStream swapped(bytes);
    swapped.Seek(1, TSeekOrigin::Begin);
    // The swap turns all four bytes, the missing ones included: 0x0000CDAB becomes 0xABCD0000, so
    // a cut big-endian value comes out large rather than as 0xABCD.
    EXPECT_EQ(ReadU32(swapped, true), 0xABCD0000u);
    EXPECT_EQ(swapped.Position(), 3);

    // Three of eight bytes: 01 02 03 then zeros.
    const std::vector<uint8_t> three = {0x01, 0x02, 0x03};
    TMemoryStream s64(three);
    EXPECT_EQ(ReadU64(s64, false), 0x030201ull);
    TMemoryStream s64swapped(three);
    EXPECT_EQ(ReadU64(s64swapped, true), 0x0102030000000000ull);
}

TEST(TypedRead, ReadU32ResultIsUnsigned)
{
    // A big-endian 2^31 comes back as 2^31, not as a negative number.
    const std::vector<uint8_t> bytes = {0x80, 0x00, 0x00, 0x00};
    TMemoryStream s(bytes);
    // The widening is the check: a signed result would be extended to 0xFFFFFFFF80000000.
    const uint64_t widened = ReadU32(s, true);
    EXPECT_EQ(widened, 0x80000000ull);
}

TEST(TypedRead, ConsecutiveReadsAdvance)
{
    // Values of 2, 4 and 8 bytes stand back to back without padding, so the last read starts at
    // offset 6 and ends at 14.
    const std::vector<uint8_t> bytes = {1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    TMemoryStream s(bytes);
    EXPECT_EQ(ReadU16(s, false), 1);
    EXPECT_EQ(ReadU32(s, false), 2u);
    EXPECT_EQ(ReadU64(s, false), 3u);
    EXPECT_EQ(s.Position(), 14);
}

// Code is a signed 32-bit number so that negative and oversized codes can be tried too; a Size of
// 0 stands for a code that has no size.
struct TTypeSizeCase {
    int32_t Code;
    uint16_t Size;
};

class TypeSizeTable : public ::testing::TestWithParam<TTypeSizeCase> {};

TEST_P(TypeSizeTable, GivesTheBytesOfOneValue) { EXPECT_EQ(TypeSize(GetParam().Code), GetParam().Size); }

INSTANTIATE_TEST_SUITE_P(
    Codes, TypeSizeTable,
    ::testing::Values(TTypeSizeCase{1, 1}, TTypeSizeCase{2, 1}, TTypeSizeCase{3, 2}, TTypeSizeCase{4, 4},
                      TTypeSizeCase{5, 8}, TTypeSizeCase{6, 1}, TTypeSizeCase{7, 1}, TTypeSizeCase{8, 2},
                      TTypeSizeCase{9, 4}, TTypeSizeCase{10, 8}, TTypeSizeCase{11, 4}, TTypeSizeCase{12, 8},
                      TTypeSizeCase{13, 4}, TTypeSizeCase{14, 1}, TTypeSizeCase{15, 1}, TTypeSizeCase{16, 8},
                      TTypeSizeCase{17, 8}, TTypeSizeCase{18, 8},
                      // Outside 1 to 18: no size.
                      TTypeSizeCase{0, 0}, TTypeSizeCase{-1, 0}, TTypeSizeCase{19, 0}, TTypeSizeCase{65535, 0},
                      TTypeSizeCase{INT32_MIN, 0}, TTypeSizeCase{INT32_MAX, 0}),
    [](const ::testing::TestParamInfo<TTypeSizeCase>& p) {
        const int32_t c = p.param.Code;
        // A test name may not hold a minus sign, hence the word. Negating in 64 bits matters for
        // INT32_MIN, whose positive counterpart, 2147483648, does not fit in 32.
        return c < 0 ? "minus_" + std::to_string(-static_cast<int64_t>(c)) : "code_" + std::to_string(c);
    });

}  // namespace
