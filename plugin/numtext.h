// Number texts: rounding half away from zero on the shortest round-trip
// decimal digits of a double, so that every build writes the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Plugin {

// The most decimals a number text is given: enough for every digit of the
// smallest double.
inline constexpr int kMaxDecimals = 340;

// A number's text, built in place: a value request writes one without a
// heap string. Large enough for a sign, the 309 integer digits of the
// largest double and one for a carry, a point and kMaxDecimals decimals.
class TNumberText {
public:
    TNumberText() = default;
    explicit TNumberText(std::string_view text) { Append(text); }

    std::string_view View() const { return {Chars, Length}; }

    // Without the trailing zeros of its decimals, and then without a
    // trailing point: "0.250" is "0.25", "1.00" is "1". A text without a
    // point is left as it is.
    void TrimDecimals();

private:
    friend TNumberText FormatFixed(double x, int decimals);
    friend TNumberText FormatSignificant(double x, int digits);
    friend TNumberText FormatQuotient(int64_t numerator, int64_t denominator, int decimals);

    void Append(std::string_view text);

    static constexpr size_t kCapacity = 1 + 310 + 1 + kMaxDecimals;
    // Not zeroed: only the first Length characters are written or read.
    char Chars[kCapacity];
    size_t Length = 0;
};

// As "%.<decimals>f": fixed notation, never an exponent. Infinities are
// "+Inf" and "-Inf", NaN is "Nan". A negative number that rounds to zero
// loses its sign. decimals is taken as 0 to kMaxDecimals.
TNumberText FormatFixed(double x, int decimals);

// The exact quotient numerator / denominator as FormatFixed writes a number:
// rounded half away from zero to decimals, a negative quotient that rounds
// to zero without its sign. Computed in integers, with no double between:
// denominator is not 0 and at most 2^32 in magnitude, decimals is taken as
// 0 to kMaxQuotientDecimals.
inline constexpr int kMaxQuotientDecimals = 6;
TNumberText FormatQuotient(int64_t numerator, int64_t denominator, int decimals);

// As "%.<digits>g" for numbers that print without an exponent, with trailing
// zeros and then a trailing point removed. digits is taken as 1 to 17.
TNumberText FormatSignificant(double x, int digits);

}  // namespace Plugin
