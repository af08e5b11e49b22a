// Number texts: fixed and significant-digit forms, rounded half away from
// zero on the decimal digits of the number.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "plugin/numtext.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct TFixedCase {
    double X;
    int Decimals;
    const char* Text;
};

void PrintTo(const TFixedCase& c, std::ostream* os) { *os << c.X << " to " << c.Decimals << " decimals"; }

class FormatFixedTest : public ::testing::TestWithParam<TFixedCase> {};

TEST_P(FormatFixedTest, WritesTheRoundedDigits)
{
    const TFixedCase& c = GetParam();
    EXPECT_EQ(Plugin::FormatFixed(c.X, c.Decimals).View(), c.Text) << "x = " << c.X << ", decimals " << c.Decimals;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    ::testing::Values(
        // Exact ties go away from zero (printf would give 0.12 and 1.12).
        TFixedCase{0.125, 2, "0.13"}, TFixedCase{1.125, 2, "1.13"}, TFixedCase{-0.125, 2, "-0.13"},
        TFixedCase{2.5, 0, "3"}, TFixedCase{-2.5, 0, "-3"}, TFixedCase{0.5, 0, "1"},
        // Near-ties round as their shortest decimal digits read.
        TFixedCase{1.005, 2, "1.01"}, TFixedCase{2.675, 2, "2.68"},
        // Trailing zeros stay; no exponent however large.
        TFixedCase{2.5, 2, "2.50"}, TFixedCase{1.5, 2, "1.50"}, TFixedCase{6.0, 2, "6.00"},
        TFixedCase{1234567.891, 2, "1234567.89"}, TFixedCase{2500.0, 2, "2500.00"},
        TFixedCase{1e20, 2, "100000000000000000000.00"}, TFixedCase{12.345, 2, "12.35"},
        // Carries ripple into new digits.
        TFixedCase{9.995, 2, "10.00"}, TFixedCase{99.999, 2, "100.00"}, TFixedCase{0.996, 2, "1.00"},
        // Small magnitudes.
        TFixedCase{2.0 / 3.0, 2, "0.67"}, TFixedCase{0.0001, 2, "0.00"}, TFixedCase{0.004999, 2, "0.00"},
        TFixedCase{0.005, 2, "0.01"}, TFixedCase{5e-300, 2, "0.00"}, TFixedCase{0.0, 2, "0.00"},
        // A negative number that rounds to zero loses its sign; so does -0.
        TFixedCase{-0.004, 2, "0.00"}, TFixedCase{-0.0049, 2, "0.00"}, TFixedCase{-0.0, 2, "0.00"},
        TFixedCase{-0.4, 0, "0"}, TFixedCase{-0.005, 2, "-0.01"}, TFixedCase{-1.5, 2, "-1.50"},
        // Quotients of a zero height.
        TFixedCase{kInf, 2, "+Inf"}, TFixedCase{-kInf, 2, "-Inf"}, TFixedCase{kNan, 2, "Nan"},
        TFixedCase{-kNan, 2, "Nan"}));

struct TSignificantCase {
    double X;
    const char* Text;
};

void PrintTo(const TSignificantCase& c, std::ostream* os) { *os << c.X; }

class FormatSignificantTest : public ::testing::TestWithParam<TSignificantCase> {};

TEST_P(FormatSignificantTest, TwoDigitsWithoutTrailingZeros)
{
    const TSignificantCase& c = GetParam();
    EXPECT_EQ(Plugin::FormatSignificant(c.X, 2).View(), c.Text) << "x = " << c.X;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatSignificantTest,
                         ::testing::Values(TSignificantCase{0.25, "0.25"}, TSignificantCase{0.5, "0.5"},
                                           TSignificantCase{0.0015, "0.0015"}, TSignificantCase{0.00012, "0.00012"},
                                           TSignificantCase{0.0001, "0.0001"}, TSignificantCase{1.0, "1"},
                                           TSignificantCase{0.999, "1"}, TSignificantCase{0.995, "1"},
                                           TSignificantCase{0.125, "0.13"}, TSignificantCase{0.000125, "0.00013"},
                                           TSignificantCase{0.0999, "0.1"}, TSignificantCase{0.105, "0.11"},
                                           TSignificantCase{0.123456, "0.12"}, TSignificantCase{0.1, "0.1"}));

struct TQuotientCase {
    int64_t Numerator;
    int64_t Denominator;
    int Decimals;
    const char* Text;
};

void PrintTo(const TQuotientCase& c, std::ostream* os)
{
    *os << c.Numerator << " / " << c.Denominator << " to " << c.Decimals << " decimals";
}

class FormatQuotientTest : public ::testing::TestWithParam<TQuotientCase> {};

TEST_P(FormatQuotientTest, WritesTheExactQuotientRounded)
{
    const TQuotientCase& c = GetParam();
    EXPECT_EQ(Plugin::FormatQuotient(c.Numerator, c.Denominator, c.Decimals).View(), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatQuotientTest,
    ::testing::Values(
        // Exact ties go away from zero, on either sign of either operand.
        TQuotientCase{1, 8, 2, "0.13"}, TQuotientCase{-1, 8, 2, "-0.13"}, TQuotientCase{1, -8, 2, "-0.13"},
        TQuotientCase{-1, -8, 2, "0.13"}, TQuotientCase{5, 2, 0, "3"}, TQuotientCase{-5, 2, 0, "-3"},
        // Just off a tie, the exact value decides (no double in between).
        TQuotientCase{1249999, 10000000, 2, "0.12"}, TQuotientCase{1250001, 10000000, 2, "0.13"},
        // Trailing zeros stay; carries ripple into the whole part.
        TQuotientCase{3, 2, 2, "1.50"}, TQuotientCase{6000000, 1000000, 2, "6.00"},
        TQuotientCase{9995, 1000, 2, "10.00"}, TQuotientCase{99999, 1000, 2, "100.00"},
        TQuotientCase{2, 3, 2, "0.67"}, TQuotientCase{2, 3, 6, "0.666667"}, TQuotientCase{2, 3, 0, "1"},
        // A negative quotient that rounds to zero loses its sign; so does 0.
        TQuotientCase{-1, 1000, 2, "0.00"}, TQuotientCase{-4, 1000, 2, "0.00"}, TQuotientCase{-5, 1000, 2, "-0.01"},
        TQuotientCase{0, -7, 2, "0.00"},
        // The ends of the 64-bit numerators and of the denominators.
        TQuotientCase{INT64_MIN, 1, 2, "-9223372036854775808.00"},
        TQuotientCase{INT64_MAX, 4294967296, 2, "2147483648.00"},
        TQuotientCase{4294967295, 4294967296, 6, "1.000000"},
        TQuotientCase{2147483647, -2147483648LL, 2, "-1.00"}));

// The texts are built in place, in room for the longest: every digit of the
// largest and of the smallest double, whole.
TEST(NumberText, TheLongestTextsFitWhole)
{
    const double largest = std::numeric_limits<double>::max();
    const Plugin::TNumberText longest = Plugin::FormatFixed(-largest, Plugin::kMaxDecimals);
    const std::string_view most = longest.View();
    EXPECT_EQ(most.size(), 1u + 309u + 1u + static_cast<size_t>(Plugin::kMaxDecimals));
    EXPECT_EQ(most.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(most.substr(18, 293), std::string(292, '0') + ".");
    EXPECT_EQ(most.substr(311), std::string(static_cast<size_t>(Plugin::kMaxDecimals), '0'));

    // The smallest double is 4.9406564584124654e-324: its shortest digits
    // are 5e-324, the last of 324 decimals.
    const double smallest = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(Plugin::FormatSignificant(smallest, 2).View(), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(Plugin::FormatFixed(smallest, 324).View(), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(Plugin::FormatFixed(smallest, 323).View(), "0." + std::string(322, '0') + "1");  // a tie, away from zero
    EXPECT_EQ(Plugin::FormatFixed(smallest, 322).View(), "0." + std::string(322, '0'));
}

}  // namespace
