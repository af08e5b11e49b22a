#include "plugin/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>

namespace Plugin {

namespace {

struct TDecimal {
    bool Negative = false;
    std::string Digits;  // at least one digit, no leading zero unless the value is 0
    int Exponent = 0;    // weight of the first digit is 10^Exponent
};

TDecimal ShortestDigits(double x)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    (void)ec;  // a double always fits in 64 characters
    TDecimal d;
    const char* p = buf;
    if (*p == '-') {
        d.Negative = true;
        ++p;
    }
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.')
            d.Digits += *p;
    }
    if (p != end) {
        // to_chars does not terminate its text; the exponent may carry a '+'.
        const char* e = p + 1;
        if (e != end && *e == '+')
            ++e;
        std::from_chars(e, end, d.Exponent);
    }
    return d;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

bool IsNonFinite(double x) { return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }

}  // namespace

std::string FormatFixed(double x, int decimals)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if (IsNonFinite(x)) {
        if ((bits & 0x000FFFFFFFFFFFFFull) != 0)
            return "Nan";
        return (bits >> 63) ? "-Inf" : "+Inf";
    }
    const TDecimal d = ShortestDigits(x);
    // Digits kept: those whose weight is at least 10^-decimals.
    const int kept = d.Exponent + decimals + 1;
    std::string units;  // |x| * 10^decimals, rounded, as decimal digits
    if (kept > 0) {
        units = d.Digits.substr(0, static_cast<size_t>(std::min<int>(kept, static_cast<int>(d.Digits.size()))));
        units.append(static_cast<size_t>(std::max<int>(0, kept - static_cast<int>(d.Digits.size()))), '0');
    }
    if (kept >= 0 && kept < static_cast<int>(d.Digits.size()) && d.Digits[static_cast<size_t>(kept)] >= '5')
        Increment(units);
    if (units.size() < static_cast<size_t>(decimals) + 1)
        units.insert(0, static_cast<size_t>(decimals) + 1 - units.size(), '0');
    const bool zero = units.find_first_not_of('0') == std::string::npos;

    std::string text;
    if (d.Negative && !zero)
        text += '-';
    text.append(units, 0, units.size() - static_cast<size_t>(decimals));
    if (decimals > 0) {
        text += '.';
        text.append(units, units.size() - static_cast<size_t>(decimals), std::string::npos);
    }
    return text;
}

std::string FormatSignificant(double x, int digits)
{
    if (IsNonFinite(x))
        return FormatFixed(x, 0);
    const int exponent = x == 0.0 ? 0 : ShortestDigits(x).Exponent;
    const int decimals = std::max(0, digits - 1 - exponent);
    std::string text = FormatFixed(x, decimals);
    if (decimals > 0) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

}  // namespace Plugin
