// UTF-8 and UTF-16, the two forms a file name takes on POSIX systems.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct TUtf8Case {
    const char* Name;
    std::string Utf8;
    std::u16string Utf16;
};

void PrintTo(const TUtf8Case& c, std::ostream* os) { *os << c.Name; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8ToUtf16Test, Converts)
{
    EXPECT_EQ(Platform::Utf8ToUtf16(GetParam().Utf8), GetParam().Utf16);
}

const std::u16string R1(1, kReplacement);
const std::u16string R2(2, kReplacement);
const std::u16string R3(3, kReplacement);
const std::u16string R4(4, kReplacement);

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

TEST(Utf8, EveryCodePointSurvivesTheRoundTrip)
{
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::u16string utf16;
        if (c >= 0x10000) {
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            utf16 += static_cast<char16_t>(c);
        }
        const std::string utf8 = Platform::Utf16ToUtf8(utf16);
        const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(utf8.size(), length) << "U+" << std::hex << static_cast<uint32_t>(c);
        ASSERT_EQ(Platform::Utf8ToUtf16(utf8), utf16) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
}

}  // namespace
