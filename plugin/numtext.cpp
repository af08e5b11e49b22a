#include "plugin/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace Plugin {

namespace {

// The shortest decimal digits that read back as the double.
struct TDecimal {
    static constexpr int kMaxDigits = 17;  // a double never needs more
    bool Negative = false;
    char Digits[kMaxDigits];  // Count of them, no leading zero unless the value is 0
    int Count = 0;
    int Exponent = 0;  // weight of the first digit is 10^Exponent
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
        if (*p != '.' && d.Count < TDecimal::kMaxDigits)
            d.Digits[d.Count++] = *p;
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

bool IsNonFinite(double x) { return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }

// The non-finite texts: "Nan", "+Inf", "-Inf".
std::string_view NonFiniteText(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits & 0x000FFFFFFFFFFFFFull) != 0)
        return "Nan";
    return (bits >> 63) ? "-Inf" : "+Inf";
}

}  // namespace

void TNumberText::Append(std::string_view text)
{
    const size_t n = std::min(text.size(), kCapacity - Length);
    std::memcpy(Chars + Length, text.data(), n);
    Length += n;
}

TNumberText FormatFixed(double x, int decimals)
{
    TNumberText text;
    if (IsNonFinite(x)) {
        text.Append(NonFiniteText(x));
        return text;
    }
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    const TDecimal d = ShortestDigits(x);
    // |x| * 10^decimals, rounded, as decimal digits: the digits whose weight
    // is at least 10^-decimals, then zeros down to that weight. The room in
    // front takes a carry into a new first digit and the zeros that make
    // at least decimals + 1 digits.
    constexpr size_t kFront = 1 + kMaxDecimals + 1;
    char units[kFront + 310 + kMaxDecimals];
    char* first = units + kFront;
    size_t count = 0;
    const int kept = d.Exponent + decimals + 1;
    if (kept > 0) {
        const auto fromDigits = static_cast<size_t>(std::min(kept, d.Count));
        std::memcpy(first, d.Digits, fromDigits);
        std::memset(first + fromDigits, '0', static_cast<size_t>(kept) - fromDigits);
        count = static_cast<size_t>(kept);
    }
    if (kept >= 0 && kept < d.Count && d.Digits[kept] >= '5') {
        // Adds one: each step moves one digit to the left, count steps at most.
        size_t i = count;
        while (i > 0 && first[i - 1] == '9')
            first[--i] = '0';
        if (i > 0) {
            ++first[i - 1];
        } else {
            *--first = '1';
            ++count;
        }
    }
    const size_t width = static_cast<size_t>(decimals) + 1;
    if (count < width) {
        first -= width - count;
        std::memset(first, '0', width - count);
        count = width;
    }
    const bool zero = std::all_of(first, first + count, [](char c) { return c == '0'; });
    if (d.Negative && !zero)
        text.Append("-");
    const size_t integerDigits = count - static_cast<size_t>(decimals);
    text.Append(std::string_view(first, integerDigits));
    if (decimals > 0) {
        text.Append(".");
        text.Append(std::string_view(first + integerDigits, static_cast<size_t>(decimals)));
    }
    return text;
}

TNumberText FormatQuotient(int64_t numerator, int64_t denominator, int decimals)
{
    decimals = std::clamp(decimals, 0, kMaxQuotientDecimals);
    // Magnitudes in unsigned arithmetic, where the most negative number has one.
    const uint64_t num = numerator < 0 ? 0 - static_cast<uint64_t>(numerator) : static_cast<uint64_t>(numerator);
    const uint64_t den = denominator < 0 ? 0 - static_cast<uint64_t>(denominator) : static_cast<uint64_t>(denominator);
    TNumberText text;
    if (den == 0)
        return text;
    uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k)
        scale *= 10;
    // The decimals' units, rounded: rem < den <= 2^32 keeps 2 * rem * scale
    // within 64 bits.
    uint64_t whole = num / den;
    const uint64_t rem = num % den;
    uint64_t fraction = (2 * rem * scale + den) / (2 * den);
    if (fraction == scale) {
        ++whole;
        fraction = 0;
    }
    if ((numerator < 0) != (denominator < 0) && (whole != 0 || fraction != 0))
        text.Append("-");
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, whole);
    (void)ec;  // 20 digits at most
    text.Append(std::string_view(digits, static_cast<size_t>(end - digits)));
    if (decimals > 0) {
        char units[kMaxQuotientDecimals];
        for (int k = decimals - 1; k >= 0; --k) {
            units[k] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        text.Append(".");
        text.Append(std::string_view(units, static_cast<size_t>(decimals)));
    }
    return text;
}

void TNumberText::TrimDecimals()
{
    if (View().find('.') == std::string_view::npos)
        return;
    // The point stops the first loop.
    while (Length > 0 && Chars[Length - 1] == '0')
        --Length;
    if (Length > 0 && Chars[Length - 1] == '.')
        --Length;
}

TNumberText FormatSignificant(double x, int digits)
{
    if (IsNonFinite(x))
        return FormatFixed(x, 0);
    const int exponent = x == 0.0 ? 0 : ShortestDigits(x).Exponent;
    const int decimals = std::max(0, std::clamp(digits, 1, TDecimal::kMaxDigits) - 1 - exponent);
    TNumberText text = FormatFixed(x, decimals);
    text.TrimDecimals();
    return text;
}

}  // namespace Plugin
