// UTF-8 and UTF-16, the two forms a file name takes on POSIX systems, and
// names of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

// U+FFFD, one UTF-16 unit, which in UTF-8 takes the three bytes EF BF BD. The tables below spell
// out both forms by hand.
constexpr char16_t kReplacement = 0xFFFD;

// Serves two suites with the same input but different expectations: for malformed bytes Utf16
// holds U+FFFD in the plain conversion and low surrogates in the file name conversion. Name
// becomes part of the gtest name, so it must be unique within its suite and made of letters and
// digits.
struct TUtf8Case {
    const char* Name;
    // Filled from string literals, so a case would end at its first zero byte. The loop over
    // kBoundaries appends byte by byte and does cover zero bytes.
    std::string Utf8;
    std::u16string Utf16;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TUtf8Case. A
// failure then shows the case's name instead of a dump of the object.
void PrintTo(const TUtf8Case& c, std::ostream* os) { *os << c.Name; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8ToUtf16Test, Converts)
{
    EXPECT_EQ(Platform::Utf8ToUtf16(GetParam().Utf8), GetParam().Utf16);
}

// Expected text for runs of malformed bytes: one U+FFFD for each byte, not one for each broken
// sequence.
const std::u16string R1(1, kReplacement);
const std::u16string R2(2, kReplacement);
const std::u16string R3(3, kReplacement);
const std::u16string R4(4, kReplacement);

// In C3 C3 A4 the first lead fails because no continuation follows, yet the second is still
// decoded with A4, giving U+FFFD and U+00E4. The z after an escape matters too: a hex digit in its
// place, as in \x80a, would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16Test,
    ::testing::Values(
        TUtf8Case{"Empty", "", u""}, TUtf8Case{"Ascii", "image.tif", u"image.tif"},
        TUtf8Case{"TwoBytes", "\xC3\xA4\xDF\xBF", u"\u00E4\u07FF"},
        TUtf8Case{"ThreeBytes", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", u"\u0800\u20AC\uFFFF"},
        TUtf8Case{"FourBytes", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U0001F600\U0010FFFF"},
        TUtf8Case{"LoneContinuation", "a\x80z", u"a" + R1 + u"z"},
        TUtf8Case{"TruncatedAtTheEnd", "a\xE2\x82", u"a" + R2},
        TUtf8Case{"TruncatedBeforeAscii", "\xE2\x82z", R2 + u"z"},
        TUtf8Case{"TruncatedBeforeALead", "\xC3\xC3\xA4", R1 + u"\u00E4"},
        TUtf8Case{"Overlong", "\xC0\xAF\xE0\x80\xAF", R2 + R3},
        TUtf8Case{"EncodedSurrogate", "\xED\xA0\x80\xED\xBF\xBF", R3 + R3},
        TUtf8Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", R4},
        TUtf8Case{"InvalidLeads", "\xF8\xFE\xFF", R3}),
    [](const auto& param) { return std::string(param.param.Name); });

// The mirror of TUtf8Case: the input comes first, so here Utf16 is converted and Utf8 is expected.
struct TUtf16Case {
    const char* Name;
    std::u16string Utf16;
    std::string Utf8;
};

void PrintTo(const TUtf16Case& c, std::ostream* os) { *os << c.Name; }

class Utf16ToUtf8Test : public ::testing::TestWithParam<TUtf16Case> {};

TEST_P(Utf16ToUtf8Test, Converts)
{
    EXPECT_EQ(Platform::Utf16ToUtf8(GetParam().Utf16), GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToUtf8Test,
    ::testing::Values(TUtf16Case{"Empty", u"", ""}, TUtf16Case{"Ascii", u"a/b.tif", "a/b.tif"},
                      TUtf16Case{"Bmp", u"\u00E4\u07FF\u0800\uFFFF", "\xC3\xA4\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
                      TUtf16Case{"Pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      TUtf16Case{"LastCodePoint", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      TUtf16Case{"LoneHighAtTheEnd", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
                      TUtf16Case{"LoneHighBeforeAscii", std::u16string{char16_t(0xD83D), u'z'}, "\xEF\xBF\xBDz"},
                      TUtf16Case{"LoneLow", std::u16string{u'a', char16_t(0xDE00)}, "a\xEF\xBF\xBD"},
                      TUtf16Case{"Reversed", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
                                 "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TUtf16Case{"TwoHighs", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
                                 "\xEF\xBF\xBD\xF0\x9F\x98\x80"}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---------------------------------------------------------------------------
// File names of bytes: what is not UTF-8 is carried as lone surrogates

std::u16string Escaped(std::initializer_list<unsigned> bytes)
{
    std::u16string text;
    // Byte FF becomes U+DCFF and 80 becomes U+DC80. The bytes are unsigned because a signed char
    // FF would be -1 and give 0xDBFF, a high surrogate. The range is not checked, which lets a
    // case below pass 0x7F to get a unit just outside the escapes.
    for (const unsigned b : bytes)
        text += static_cast<char16_t>(0xDC00 + b);
    return text;
}

class FileNameToUtf16Test : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(FileNameToUtf16Test, ConvertsAndGivesBackTheSameBytes)
{
    const std::u16string utf16 = Platform::FileNameToUtf16(GetParam().Utf8);
    EXPECT_EQ(utf16, GetParam().Utf16);
    // Converts back the text actually produced, not the expected one, so the round trip is checked
    // even when the comparison above fails.
    EXPECT_EQ(Platform::Utf16ToFileName(utf16), GetParam().Utf8);
}

// The bytes ED B3 BF must not decode to U+DCFF: the way back would turn that unit into the single
// byte FF, and the name would have changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameToUtf16Test,
    ::testing::Values(
        TUtf8Case{"Empty", "", u""}, TUtf8Case{"Ascii", "image.tif", u"image.tif"},
        TUtf8Case{"Multibyte", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                  u"\u00E4\u20AC\U0001F600\U0010FFFF"},
        TUtf8Case{"HighBytes", "bad\xFF\xFE.tif", u"bad" + Escaped({0xFF, 0xFE}) + u".tif"},
        TUtf8Case{"LoneContinuation", "a\x80z", u"a" + Escaped({0x80}) + u"z"},
        TUtf8Case{"Latin1", "Bild \xE4.tif", u"Bild " + Escaped({0xE4}) + u".tif"},
        TUtf8Case{"TruncatedAtTheEnd", "a\xE2\x82", u"a" + Escaped({0xE2, 0x82})},
        TUtf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x98z", Escaped({0xF0, 0x9F, 0x98}) + u"z"},
        TUtf8Case{"TruncatedBeforeALead", "\xC3\xC3\xA4", Escaped({0xC3}) + u"\u00E4"},
        TUtf8Case{"Overlong", "\xC0\xAF\xE0\x80\xAF\xF0\x8F\xBF\xBF",
                  Escaped({0xC0, 0xAF, 0xE0, 0x80, 0xAF, 0xF0, 0x8F, 0xBF, 0xBF})},
        // U+D800 and U+DCFF written in UTF-8: malformed, each byte escaped.
        TUtf8Case{"EncodedSurrogates", "\xED\xA0\x80\xED\xB3\xBF", Escaped({0xED, 0xA0, 0x80, 0xED, 0xB3, 0xBF})},
        TUtf8Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", Escaped({0xF4, 0x90, 0x80, 0x80})},
        TUtf8Case{"InvalidLeads", "\xF8\xFE\xFF", Escaped({0xF8, 0xFE, 0xFF})},
        // An escaped byte after a four-byte character: the pair stays a pair.
        TUtf8Case{"EscapeAfterAPair", "\xF0\x9F\x98\x80\xFF", u"\U0001F600" + Escaped({0xFF})}),
    [](const auto& param) { return std::string(param.param.Name); });

// Checks one direction only, since replaced units cannot be recovered: U+DC7F and U+DD00 both end
// as EF BF BD.
class Utf16ToFileNameTest : public ::testing::TestWithParam<TUtf16Case> {};

TEST_P(Utf16ToFileNameTest, Converts)
{
    EXPECT_EQ(Platform::Utf16ToFileName(GetParam().Utf16), GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16ToFileNameTest,
    ::testing::Values(TUtf16Case{"Escapes", u"a" + Escaped({0x80, 0xFF}), "a\x80\xFF"},
                      // No escapes: below U+DC80 (a byte under 0x80 is always UTF-8), above U+DCFF, a lone high.
                      TUtf16Case{"LowBelowTheEscapes", u"a" + Escaped({0x7F}), "a\xEF\xBF\xBD"},
                      TUtf16Case{"LowAboveTheEscapes", std::u16string{char16_t(0xDD00)}, "\xEF\xBF\xBD"},
                      TUtf16Case{"LoneHigh", std::u16string{char16_t(0xD83D), u'z'}, "\xEF\xBF\xBDz"},
                      // A high surrogate before a unit of the escapes' range makes a pair with it.
                      TUtf16Case{"PairEndingInTheEscapeRange", std::u16string{char16_t(0xDBFF), char16_t(0xDCFF)},
                                 "\xF4\x8F\xB3\xBF"}),  // U+10FCFF
    [](const auto& param) { return std::string(param.param.Name); });

// Every string of up to four bytes drawn from the bytes where UTF-8's rules
// change: the bytes come back, and the UTF-16 form differs from the plain
// conversion only where that gives U+FFFD, one unit for one byte.
TEST(FileNames, EveryShortByteStringSurvivesTheRoundTrip)
{
    // 8F/90 and 9F/A0 are where the allowed second byte changes after F0, F4, E0 and ED; C1/C2 and
    // F4/F5 bound the valid leads. BD is left out, so no string here spells U+FFFD itself, and the
    // loop below can take each U+FFFD as a malformed byte.
    const unsigned char kBoundaries[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                         0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF};
    constexpr size_t kCount = sizeof kBoundaries;
    for (size_t length = 1; length <= 4; ++length) {
        size_t combinations = 1;
        for (size_t k = 0; k < length; ++k)
            combinations *= kCount;
        for (size_t n = 0; n < combinations; ++n) {
            std::string bytes;
            // Reads n as a number in base 21, lowest digit first. With length 2, n = 45 gives the
            // digits 3 and 2, so the bytes 80 7F.
            for (size_t k = 0, rest = n; k < length; ++k, rest /= kCount)
                bytes += static_cast<char>(kBoundaries[rest % kCount]);
            const std::u16string escaped = Platform::FileNameToUtf16(bytes);
            ASSERT_EQ(Platform::Utf16ToFileName(escaped), bytes) << ::testing::PrintToString(bytes);
            const std::u16string plain = Platform::Utf8ToUtf16(bytes);
            // Must hold before the loop below, which indexes both strings by the length of plain.
            ASSERT_EQ(escaped.size(), plain.size()) << ::testing::PrintToString(bytes);
            for (size_t i = 0; i < plain.size(); ++i) {
                if (plain[i] == kReplacement) {
                    ASSERT_TRUE(escaped[i] >= 0xDC80 && escaped[i] <= 0xDCFF) << ::testing::PrintToString(bytes);
                } else {
                    ASSERT_EQ(escaped[i], plain[i]) << ::testing::PrintToString(bytes);
                }
            }
        }
    }
}

TEST(Utf8, EveryCodePointSurvivesTheRoundTrip)
{
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are no characters: a lone one becomes U+FFFD and would not come back.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::u16string utf16;
        // Builds the pair independently of the code under test. For U+1F600 the remainder 0xF600
        // splits into 0x3D and 0x200, giving D83D DE00.
        if (c >= 0x10000) {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += static_cast<char16_t>(c);
        }
        const std::string utf8 = Platform::Utf16ToUtf8(utf16);
        // The round trip alone would miss an overlong form that both conversions agreed on, so the
        // shortest length is demanded as well: U+07FF takes two bytes, U+0800 three.
        const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(utf8.size(), length) << "U+" << std::hex << static_cast<uint32_t>(c);
        ASSERT_EQ(Platform::Utf8ToUtf16(utf8), utf16) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
}

}  // namespace
