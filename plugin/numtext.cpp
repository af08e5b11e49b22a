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

TNumberText FormatSignificant(double x, int digits)
{
    if (IsNonFinite(x))
        return FormatFixed(x, 0);
    const int exponent = x == 0.0 ? 0 : ShortestDigits(x).Exponent;
    const int decimals = std::max(0, std::clamp(digits, 1, TDecimal::kMaxDigits) - 1 - exponent);
    TNumberText text = FormatFixed(x, decimals);
    if (decimals > 0) {
        // The point stops it: fixed notation with decimals has one.
        while (text.Length > 0 && text.Chars[text.Length - 1] == '0')
            --text.Length;
        if (text.Length > 0 && text.Chars[text.Length - 1] == '.')
            --text.Length;
    }
    return text;
}

}  // namespace Plugin
