// Number texts: rounding half away from zero on the shortest round-trip
// decimal digits of a double, so that every build writes the same text.
#pragma once

#include <cstddef>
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

private:
    friend TNumberText FormatFixed(double x, int decimals);
    friend TNumberText FormatSignificant(double x, int digits);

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

// As "%.<digits>g" for numbers that print without an exponent, with trailing
// zeros and then a trailing point removed. digits is taken as 1 to 17.
TNumberText FormatSignificant(double x, int digits);

}  // namespace Plugin
