// Field values from a summary: derived values, their texts, the written
// forms in the host's buffer and the limits of that buffer.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plugin/catalogue.h"
#include "plugin/fieldvalues.h"
#include "plugin/numtext.h"
#include "summary/picmeta.h"
#include "tests/support/fptraps.h"
#include "tests/support/writtenforms.h"

namespace {

using TestSupport::Le;
using TiffBuilder::TBytes;
using TestSupport::Text;
using TestSupport::TextW;
// The fill must differ from what a stray write would leave, above all from zero: a terminator
// written one place too far shows against 0xAA but would vanish in a zeroed buffer.
constexpr uint8_t kUntouched = 0xAA;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Members other than these three keep the defaults of TPicmeta. The function can share its name
// with the namespace because the lookup of a name before :: ignores functions.
Summary::TPicmeta Summary(int32_t width, int32_t height)
{
    Summary::TPicmeta info;
    info.Valid = true;
    info.Width = width;
    info.Height = height;
    return info;
}

// The cast to the unsigned type of the same width keeps the two's complement pattern: -5 becomes
// 0xFFFFFFFB, four bytes with no sign extension beyond them.
TBytes Le32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
TBytes Le64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 differ here. A NaN has
// many patterns, so the tests check it with std::isnan instead.
TBytes LeDouble(double v) { return Le(std::bit_cast<uint64_t>(v), 8); }
// The buffer after one WriteFieldValue into 64 bytes of kUntouched.
struct TWritten {
    // The type code of the value written, or ft_fieldempty when nothing was.
    int32_t Result;
    std::array<uint8_t, 64> Buffer;
};

// maxlen is only what the writer is told; the array behind it stays 64 bytes long. A write beyond
// a smaller maxlen therefore lands inside the array, where WroteExactly finds it. maxlen must not
// exceed 64.
TWritten Write(const Summary::TPicmeta& info, int32_t field, int32_t maxlen)
{
    TWritten w{};
    w.Buffer.fill(kUntouched);
    w.Result = Plugin::WriteFieldValue(info, field, w.Buffer.data(), maxlen);
    return w;
}

// The leading bytes are exactly `expected` and every byte after them is untouched.
::testing::AssertionResult WroteExactly(const TWritten& w, const TBytes& expected)
{
    // An empty `expected` demands that the whole buffer is untouched. Text("Land") covers bytes 0
    // to 4 with its zero byte, and bytes 5 to 63 must still be 0xAA. Expected bytes beyond the
    // 64th would not be compared.
    for (size_t k = 0; k < w.Buffer.size(); ++k) {
        const uint8_t want = k < expected.size() ? expected[k] : kUntouched;
        // The braces turn the bytes into int, since a uint8_t would be streamed as a character.
        if (w.Buffer[k] != want)
            return ::testing::AssertionFailure() << "byte " << k << " is " << int{w.Buffer[k]} << ", expected "
                                                 << int{want};
    }
    return ::testing::AssertionSuccess();
}

TEST(OrientationText, ComparesWidthAndHeightAsSignedNumbers)
{
    // The negative sizes tell signed from unsigned comparison: as unsigned, -1 would exceed 0 and
    // give "Landscape". The last case rules out comparing by a 32-bit subtraction, which would
    // overflow and, if it wrapped, yield 1.
    struct {
        int32_t W, H;
        const char* Text;
    } const cases[] = {{3000, 2000, "Landscape"}, {2000, 3000, "Portrait"}, {500, 500, "Square"},
                       {0, 0, "Square"},          {-1, 0, "Portrait"},     {0, -1, "Landscape"},
                       {INT32_MIN, INT32_MAX, "Portrait"}};
    for (const auto& c : cases)
        EXPECT_EQ(Plugin::OrientationText(c.W, c.H), c.Text) << c.W << " x " << c.H;
}

TEST(MegaPixelsText, ShortTextsOfTheMegapixelCount)
{
    // Three ranges meet here. Below 0.0001 the text is "0": 9 x 11 is 99 pixels, while 10 x 10 is
    // just enough. Up to and including 1 there are two significant digits without trailing zeros,
    // so 0.999 becomes "1". Above 1 there are two fixed decimals, so 1.001 becomes "1.00". The tie
    // 0.125 goes up to "0.13".
    struct {
        int32_t W, H;
        const char* Text;
    } const cases[] = {
        {3000, 2000, "6.00"},  {500, 500, "0.25"},       {1000, 1000, "1"},       {999, 1000, "1"},
        {1001, 1000, "1.00"},  {10, 10, "0.0001"},       {9, 11, "0"},            {500, 250, "0.13"},
        {50000, 50000, "2500.00"},                       {12345, 1000, "12.35"},  {1500, 1000, "1.50"},
        {15, 100, "0.0015"},   {11, 11, "0.00012"},      {0, 0, "0"},             {640, 0, "0"},
        {-10, 10, "0"},        {-3000, 2000, "0"},       {INT32_MAX, INT32_MAX, "4611686014132.42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plugin::MegaPixelsText(c.W, c.H).View(), c.Text) << c.W << " x " << c.H;
}

TEST(AspectRatio, IeeeQuotientsWithoutATrap)
{
    EXPECT_EQ(Plugin::AspectRatio(3000, 2000), 1.5);
    EXPECT_EQ(Plugin::AspectRatio(2000, 3000), 2000.0 / 3000.0);
    EXPECT_EQ(Plugin::AspectRatio(-640, 480), -640.0 / 480.0);
    EXPECT_EQ(Plugin::AspectRatio(640, 0), kInf);
    EXPECT_EQ(Plugin::AspectRatio(-640, 0), -kInf);
    // A NaN compares unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(Plugin::AspectRatio(0, 0)));
}

TEST(AspectRatioText, TwoDecimals)
{
    // The last case is -0.001, which rounds to zero and must lose its minus sign.
    struct {
        int32_t W, H;
        const char* Text;
    } const cases[] = {{3000, 2000, "1.50"}, {2000, 3000, "0.67"}, {500, 500, "1.00"}, {500, 250, "2.00"},
                       {640, 0, "+Inf"},     {-640, 0, "-Inf"},    {0, 0, "Nan"},      {-1, 1000, "0.00"}};
    for (const auto& c : cases) {
        const TWritten w = Write(Summary(c.W, c.H), 13, 64);
        EXPECT_EQ(w.Result, Plugin::ft_string);
        EXPECT_TRUE(WroteExactly(w, Text(c.Text))) << c.W << " x " << c.H;
    }
}

// MP Str and AR Str are written from the exact quotients in integers; they
// must be what the number texts make of the doubles of fields 10 and 11:
// near every rounding tie (of the quotient, of the pixel count), at the
// ends of the 32-bit range, either side of the 10^15 pixels up to which the
// count's quotient is used, and on random sizes.
TEST(NumberFieldTexts, AreTheTextsOfTheDoubles)
{
    // The lambda returns its verdict so that the ASSERT_TRUE around each call can end the test at
    // the first bad size; a fatal assertion cannot stand in a function that returns a value. The
    // EXPECT lines inside name the size that failed.
    const auto check = [](int32_t w, int32_t h) {
        const double x = Plugin::MegaPixels(w, h);
        // The same three ranges as in the megapixel cases, applied to the double. Negative counts
        // fall into the first one and give "0".
        const std::string mp(x < 0.0001 ? "0"
                             : x <= 1.0 ? Plugin::FormatSignificant(x, 2).View()
                                        : Plugin::FormatFixed(x, 2).View());
        const std::string ar(Plugin::FormatFixed(Plugin::AspectRatio(w, h), 2).View());
        EXPECT_EQ(Plugin::MegaPixelsText(w, h).View(), mp) << w << " x " << h;
        EXPECT_EQ(Plugin::AspectRatioText(w, h).View(), ar) << w << " / " << h;
        return Plugin::MegaPixelsText(w, h).View() == mp && Plugin::AspectRatioText(w, h).View() == ar;
    };
    // 31622776 squared lies just below 10^15 and 31622777 squared just above it, so these two
    // sides fall on either side of the switch.
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -1000, -1, 0, 1, 2, 9, 10, 11, 99, 100, 101, 999, 1000, 1001,
                             31622776, 31622777, 65535, 1000000, INT32_MAX - 1, INT32_MAX};
    for (const int32_t w : edges) {
        for (const int32_t h : edges)
            ASSERT_TRUE(check(w, h));
    }
    // Starting from -40, neither step lands on zero; zero sizes come from the edges above.
    for (int32_t w = -40; w <= 1040; w += 3) {
        for (int32_t h = -40; h <= 1040; h += 7)
            ASSERT_TRUE(check(w, h));
    }
    // The fixed seed and plain remainders give the same sizes with any standard library, so a
    // failure can be repeated. The standard's distributions would not promise that.
    std::mt19937_64 random(21);
    for (int k = 0; k < 20000; ++k) {
        const uint64_t a = random();
        const uint64_t b = random();
        // A width next to a tie of two decimals of width / height.
        const auto h = static_cast<int64_t>(b % 2000000) + 1;
        // An odd number of two-hundredths is a tie: with h = 200 and the odd factor 133, w is 133
        // and the ratio 0.665. The top two bits of a then move w by -1 to 2, to either side of the
        // tie or onto it. The largest w is about 400 million, which fits in 32 bits.
        const int64_t w = (2 * static_cast<int64_t>(a % 20000) + 1) * h / 200 + static_cast<int64_t>(a >> 62) - 1;
        // A pixel count next to a tie of two decimals of megapixels.
        const auto side = static_cast<int64_t>(b % 40000) + 1;
        // 5000 pixels are half of a hundredth of a megapixel: a factor of 123 gives 1235000
        // pixels, or 1.235 megapixels, midway between 1.23 and 1.24. The top two bits of b shift
        // the count by -1 to 2.
        const int64_t pixels = static_cast<int64_t>(a % 100000000) * 10000 + 5000 + static_cast<int64_t>(b >> 62) - 1;
        ASSERT_TRUE(check(static_cast<int32_t>(w), static_cast<int32_t>(h)));
        ASSERT_TRUE(check(static_cast<int32_t>(side), static_cast<int32_t>(pixels / side)));
        // The low 32 bits of each number, so sizes from the whole signed range.
        ASSERT_TRUE(check(static_cast<int32_t>(a), static_cast<int32_t>(b)));
        ASSERT_TRUE(check(static_cast<int32_t>(a % 1100), static_cast<int32_t>(b % 1100)));
    }
}

// A summary with a value in every field, and each field's written form.
Summary::TPicmeta FullSummary()
{
    Summary::TPicmeta info = Summary(3000, 2000);
    info.BitDepth = 24;
    info.Frames = 3;
    info.DpiX = 300;
    // One is the smallest resolution that counts as a value; anything lower makes the field empty.
    info.DpiY = 1;
    info.Format = u"BIG TIFF";
    info.Color = u"RGB";
    info.Compression = "LZW";
    return info;
}

TEST(WriteFieldValue, EveryFieldsWrittenForm)
{
    const Summary::TPicmeta info = FullSummary();
    // The types are spelled as numbers because the host sees the numbers. Using the ft_ constants
    // here would let a changed constant pass unnoticed.
    struct {
        int32_t Field;
        int32_t Type;
        TBytes Bytes;
    } const cases[] = {
        {0, 1, Le32(3000)},          {1, 1, Le32(2000)},      {2, 1, Le32(24)},         {3, 1, Le32(3)},
        {4, 1, Le32(300)},           {5, 1, Le32(1)},         {6, 11, TextW(u"BIG TIFF")},
        {7, 7, Text("Landscape")},   {8, 11, TextW(u"RGB")},  {9, 2, Le64(6000000)},    {10, 3, LeDouble(6.0)},
        {11, 3, LeDouble(1.5)},      {12, 8, Text("6.00")},   {13, 8, Text("1.50")},    {14, 8, Text("LZW")},
    };
    for (const auto& c : cases) {
        const TWritten w = Write(info, c.Field, 64);
        EXPECT_EQ(w.Result, c.Type) << "field " << c.Field;
        // The type returned with a value must also be the one the field table declares.
        EXPECT_EQ(w.Result, Plugin::Fields[static_cast<size_t>(c.Field)].Type) << "field " << c.Field;
        EXPECT_TRUE(WroteExactly(w, c.Bytes)) << "field " << c.Field;
    }
}

TEST(WriteFieldValue, NumbersAsTheyStandAndLargeProducts)
{
    Summary::TPicmeta info = Summary(-5, 0);
    info.BitDepth = -1;  // a product that overflowed
    info.Frames = 0;
    EXPECT_TRUE(WroteExactly(Write(info, 0, 64), Le32(-5)));
    EXPECT_TRUE(WroteExactly(Write(info, 1, 64), Le32(0)));
    EXPECT_TRUE(WroteExactly(Write(info, 2, 64), Le32(-1)));
    EXPECT_TRUE(WroteExactly(Write(info, 3, 64), Le32(0)));
    // Empty texts are values too.
    EXPECT_EQ(Write(info, 6, 64).Result, Plugin::ft_stringw);
    EXPECT_TRUE(WroteExactly(Write(info, 6, 64), TextW(u"")));
    EXPECT_TRUE(WroteExactly(Write(info, 14, 64), Text("")));

    // 50000 x 50000 does not fit in 32 bits.
    const Summary::TPicmeta big = Summary(50000, 50000);
    EXPECT_TRUE(WroteExactly(Write(big, 9, 64), Le64(2500000000)));
    EXPECT_TRUE(WroteExactly(Write(big, 10, 64), LeDouble(2500.0)));
    EXPECT_TRUE(WroteExactly(Write(big, 12, 64), Text("2500.00")));
    // Both operands are widened before the multiplication. The product, -(2^62 - 2^31), fits in 64
    // bits.
    EXPECT_TRUE(WroteExactly(Write(Summary(INT32_MIN, INT32_MAX), 9, 64),
                             Le64(int64_t{INT32_MIN} * int64_t{INT32_MAX})));
}

TEST(WriteFieldValue, ResolutionBelowOneIsEmpty)
{
    for (const int32_t dpi : {0, -1, INT32_MIN}) {
        Summary::TPicmeta info = FullSummary();
        info.DpiX = dpi;
        info.DpiY = dpi;
        // Both fields report empty without touching the buffer, not even with a zero.
        for (const int32_t field : {4, 5}) {
            const TWritten w = Write(info, field, 64);
            EXPECT_EQ(w.Result, Plugin::ft_fieldempty) << "dpi " << dpi;
            EXPECT_TRUE(WroteExactly(w, {})) << "dpi " << dpi;
        }
    }
}

TEST(WriteFieldValue, TextsCutToTheBuffer)
{
    const Summary::TPicmeta info = FullSummary();
    // maxlen counts bytes, also for UTF-16. With 10 bytes, 10 div 2 - 2 leaves three units, "BIG",
    // and the zero unit ends at byte 8. With 2 bytes the formula gives -1, which must count as no
    // units, and the zero unit alone is written.
    struct {
        int32_t Field;
        int32_t Maxlen;
        TBytes Bytes;
    } const cases[] = {
        // UTF-16: at most (maxlen div 2) - 2 units and a zero unit.
        {6, 10, TextW(u"BIG")},  {6, 11, TextW(u"BIG")},  {6, 12, TextW(u"BIG ")}, {6, 20, TextW(u"BIG TIFF")},
        {6, 6, TextW(u"B")},     {6, 5, TextW(u"")},      {6, 4, TextW(u"")},      {6, 2, TextW(u"")},
        // 8-bit: at most maxlen - 1 characters and a zero byte.
        {7, 5, Text("Land")},    {7, 10, Text("Landscape")},                      {7, 9, Text("Landscap")},
        {13, 4, Text("1.5")},    {12, 2, Text("6")},      {14, 3, Text("LZ")},     {14, 4, Text("LZW")},
    };
    for (const auto& c : cases) {
        const TWritten w = Write(info, c.Field, c.Maxlen);
        // A cut text still returns its normal type; the result does not tell the host that
        // anything is missing.
        EXPECT_EQ(w.Result, Plugin::Fields[static_cast<size_t>(c.Field)].Type) << "field " << c.Field << ", maxlen " << c.Maxlen;
        EXPECT_TRUE(WroteExactly(w, c.Bytes)) << "field " << c.Field << ", maxlen " << c.Maxlen;
    }
}

TEST(WriteFieldValue, BufferTooSmallForTheValueGetsNothing)
{
    const Summary::TPicmeta info = FullSummary();
    // Below 4 bytes for 32-bit values, 8 for 64-bit and double, 2 for text.
    const struct {
        int32_t Field;
        int32_t Largest;  // the largest maxlen that is too small
    } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 1}, {7, 1},
                 {8, 1}, {9, 7}, {10, 7}, {11, 7}, {12, 1}, {13, 1}, {14, 1}};
    for (const auto& c : cases) {
        // Negative lengths must count as too small; converted to unsigned they would look like
        // huge buffers.
        for (const int32_t maxlen : {c.Largest, 0, -1, INT32_MIN}) {
            const TWritten w = Write(info, c.Field, maxlen);
            EXPECT_EQ(w.Result, Plugin::ft_fieldempty) << "field " << c.Field << ", maxlen " << maxlen;
            EXPECT_TRUE(WroteExactly(w, {})) << "field " << c.Field << ", maxlen " << maxlen;
        }
        // One byte more and the value fits.
        const TWritten w = Write(info, c.Field, c.Largest + 1);
        EXPECT_EQ(w.Result, Plugin::Fields[static_cast<size_t>(c.Field)].Type) << "field " << c.Field;
    }
    // Numbers take exactly their size, wherever maxlen lies above it.
    EXPECT_TRUE(WroteExactly(Write(info, 0, 4), Le32(3000)));
    EXPECT_TRUE(WroteExactly(Write(info, 9, 8), Le64(6000000)));
    EXPECT_TRUE(WroteExactly(Write(info, 11, 8), LeDouble(1.5)));
}

// The exceptions that some hosts unmask, as the masks of the x87 control
// word and MXCSR show them.
struct TTrapSettings {
    // A set bit means that the exception is masked, so zero in both members means that these traps
    // are on.
    uint16_t X87;
    uint32_t Sse;
    bool operator==(const TTrapSettings&) const = default;
};
#if defined(__aarch64__)
// FPCR's enables of the same three, as masks: a bit set where a trap is off.
TTrapSettings TrapSettings()
{
    // FPCR has the opposite sense, a set bit enabling a trap. The inversion lets {0, 0} mean the
    // same on both architectures.
    return {0, static_cast<uint32_t>(~TestSupport::Fpcr() & TestSupport::kFpcrTrapEnables)};
}
#else
TTrapSettings TrapSettings()
{
    // Only the trap masks are kept, so rounding, precision and flag bits play no part in the
    // comparison.
    return {static_cast<uint16_t>(TestSupport::X87ControlWord() & TestSupport::kX87TrapMasks),
            TestSupport::Mxcsr() & TestSupport::kMxcsrTrapMasks};
}
#endif

TEST(WriteFieldValue, ZeroHeightDoesNotTrap)
{
    struct {
        int32_t W, H;
        double Ratio;  // NaN stands for NaN
        const char* Text;
    } const cases[] = {{640, 0, kInf, "+Inf"}, {-640, 0, -kInf, "-Inf"}, {0, 0, std::nan(""), "Nan"}};
    for (const auto& c : cases) {
        const Summary::TPicmeta info = Summary(c.W, c.H);
        // Results are collected while the traps are on and checked only after the block, so that
        // the checks themselves do not run with traps on.
        std::vector<TWritten> written;
        TTrapSettings unmasked{};
        TTrapSettings after{};
        {
            const TestSupport::TTrapsUnmasked traps;
            unmasked = TrapSettings();
            for (int32_t field = 0; field < Plugin::kFieldCount; ++field)
                written.push_back(Write(info, field, 64));
            // Read before `traps` goes out of scope, to see the settings as the writes left them.
            after = TrapSettings();
        }
        // A processor without these traps ignores the request to enable them, so the settings
        // cannot be expected to be zero there.
        if (TestSupport::TrapsCanBeEnabled()) {
            EXPECT_EQ(unmasked, (TTrapSettings{0, 0}));
        }
        EXPECT_EQ(after, unmasked);
        double ratio = 0;
        std::memcpy(&ratio, written[11].Buffer.data(), sizeof ratio);
        EXPECT_EQ(written[11].Result, Plugin::ft_numeric_floating);
        if (std::isnan(c.Ratio))
            EXPECT_TRUE(std::isnan(ratio)) << c.W << " x " << c.H;
        else
            EXPECT_EQ(ratio, c.Ratio) << c.W << " x " << c.H;
        EXPECT_TRUE(WroteExactly(written[13], Text(c.Text))) << c.W << " x " << c.H;
        // The bits must be those of positive zero, also for -640 x 0: a product of doubles would
        // give -0.0 there, a product of integers does not.
        EXPECT_TRUE(WroteExactly(written[10], LeDouble(0.0))) << c.W << " x " << c.H;
        EXPECT_TRUE(WroteExactly(written[12], Text("0"))) << c.W << " x " << c.H;
        EXPECT_TRUE(WroteExactly(written[9], Le64(0))) << c.W << " x " << c.H;
    }
}

TEST(NumberTexts, NonFiniteValuesDoNotTrap)
{
    std::string texts[3];
    {
        const TestSupport::TTrapsUnmasked traps;
        texts[0] = Plugin::FormatFixed(kInf, 2).View();
        texts[1] = Plugin::FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2).View();
        // Multiplying the largest double by 100 to get at its decimals would overflow, and trap
        // here.
        texts[2] = Plugin::FormatFixed(std::numeric_limits<double>::max(), 2).View();
    }
    EXPECT_EQ(texts[0], "+Inf");
    EXPECT_EQ(texts[1], "Nan");
    EXPECT_EQ(texts[2].size(), 309u + 3u);  // 309 integer digits, ".00"
}

}  // namespace
