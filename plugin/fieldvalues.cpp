#include "plugin/fieldvalues.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "plugin/catalogue.h"
#include "plugin/numtext.h"

namespace Plugin {

namespace {

// One store per byte, written out rather than looped, so that the compiler
// makes them one store where the machine is little-endian.
template <typename U, size_t... K>
void StoreBytes(unsigned char* p, U u, std::index_sequence<K...>)
{
    ((p[K] = static_cast<unsigned char>(u >> (8 * K))), ...);
}

template <typename T>
void StoreLittleEndian(void* dest, T value)
{
    using U = std::make_unsigned_t<T>;
    StoreBytes(static_cast<unsigned char*>(dest), static_cast<U>(value), std::make_index_sequence<sizeof(U)>());
}

// The 8 bytes of a number of either 64-bit form.
int32_t WriteBits64(void* dest, int32_t maxlen, int64_t value, int32_t type)
{
    if (maxlen < 8)
        return ft_fieldempty;
    StoreLittleEndian(dest, value);
    return type;
}

}  // namespace

std::string_view OrientationText(int32_t width, int32_t height)
{
    const size_t choice = width > height ? 1 : width < height ? 2 : 0;
    return OrientationChoices[choice];
}

int64_t Pixels(int32_t width, int32_t height) { return static_cast<int64_t>(width) * height; }

double MegaPixels(int32_t width, int32_t height) { return static_cast<double>(Pixels(width, height)) / 1000000.0; }

TNumberText MegaPixelsText(int32_t width, int32_t height)
{
    const double x = MegaPixels(width, height);
    if (x < 0.0001)
        return TNumberText("0");
    // Up to 10^15 pixels, the count is exact as a double and the shortest
    // digits of x are the count's own, pixels * 10^-6 (15 significant digits
    // or fewer): the exact quotient rounds as they do, and is written in
    // integers, which is much quicker than finding those digits. Past that,
    // x is rounded from the count, and its digits are what is written.
    constexpr int64_t kExactPixels = 1000000000000000;
    const int64_t pixels = Pixels(width, height);
    if (pixels > kExactPixels)
        return FormatFixed(x, 2);
    if (x > 1.0)
        return FormatQuotient(pixels, 1000000, 2);
    // Two significant digits of 100 to 10^6 pixels (x of 0.0001 to 1): with
    // n digits in the count, the second digit is the (8 - n)th decimal.
    const int countDigits = pixels < 1000 ? 3 : pixels < 10000 ? 4 : pixels < 100000 ? 5 : pixels < 1000000 ? 6 : 7;
    TNumberText text = FormatQuotient(pixels, 1000000, 8 - countDigits);
    text.TrimDecimals();
    return text;
}

double AspectRatio(int32_t width, int32_t height)
{
    if (height != 0)
        return static_cast<double>(width) / static_cast<double>(height);
    if (width > 0)
        return std::numeric_limits<double>::infinity();
    if (width < 0)
        return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

TNumberText AspectRatioText(int32_t width, int32_t height)
{
    if (height == 0)
        return FormatFixed(AspectRatio(width, height), 2);  // +Inf, -Inf, Nan
    // The shortest digits of the double quotient lie within one unit in its
    // last place, 2^-52 of it, of width / height; a rounding tie of two
    // decimals that width / height is not exactly at lies at least
    // 1 / (200 |height|) from it, which is farther for every 32-bit width.
    // So the exact quotient rounds as the digits do (at a tie too, whose
    // digits are the tie's), and is written in integers, which is much
    // quicker than finding the digits.
    return FormatQuotient(width, height, 2);
}

void CopyText(std::string_view source, char* dest, int32_t maxlen)
{
    if (maxlen <= 0)
        return;
    const size_t n = std::min(source.size(), static_cast<size_t>(maxlen) - 1);
    std::memcpy(dest, source.data(), n);
    dest[n] = '\0';
}

int32_t Write32(void* dest, int32_t maxlen, int32_t value)
{
    if (maxlen < 4)
        return ft_fieldempty;
    StoreLittleEndian(dest, value);
    return ft_numeric_32;
}

int32_t Write64(void* dest, int32_t maxlen, int64_t value) { return WriteBits64(dest, maxlen, value, ft_numeric_64); }

int32_t WriteDouble(void* dest, int32_t maxlen, double value)
{
    return WriteBits64(dest, maxlen, std::bit_cast<int64_t>(value), ft_numeric_floating);
}

int32_t WriteText(void* dest, int32_t maxlen, std::string_view text, int32_t type)
{
    if (maxlen < 2)
        return ft_fieldempty;
    CopyText(text, static_cast<char*>(dest), maxlen);
    return type;
}

// At most (maxlen div 2) - 2 code units and a zero unit.
int32_t WriteTextW(void* dest, int32_t maxlen, const std::u16string& text)
{
    if (maxlen < 2)
        return ft_fieldempty;
    const size_t units = std::min<size_t>(text.size(), static_cast<size_t>(std::max(0, maxlen / 2 - 2)));
    std::memcpy(dest, text.data(), units * sizeof(char16_t));
    const char16_t zero = 0;
    std::memcpy(static_cast<char*>(dest) + units * sizeof(char16_t), &zero, sizeof zero);
    return ft_stringw;
}

int32_t WriteFieldValue(const Summary::TPicmeta& info, int32_t fieldIndex, void* fieldValue, int32_t maxlen)
{
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_fieldempty;
    return Fields[static_cast<size_t>(fieldIndex)].Write(info, fieldValue, maxlen);
}

}  // namespace Plugin
