#include "plugin/fieldvalues.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "plugin/catalogue.h"
#include "plugin/numtext.h"

namespace Plugin {

namespace {

template <typename T>
void StoreLittleEndian(void* dest, T value)
{
    using U = std::make_unsigned_t<T>;
    const auto u = static_cast<U>(value);
    auto* p = static_cast<unsigned char*>(dest);
    for (size_t k = 0; k < sizeof(U); ++k)
        p[k] = static_cast<unsigned char>(u >> (8 * k));
}

int32_t Write32(void* dest, int32_t maxlen, int32_t value)
{
    if (maxlen < 4)
        return ft_fieldempty;
    StoreLittleEndian(dest, value);
    return ft_numeric_32;
}

int32_t Write64(void* dest, int32_t maxlen, int64_t value, int32_t type)
{
    if (maxlen < 8)
        return ft_fieldempty;
    StoreLittleEndian(dest, value);
    return type;
}

int32_t WriteDouble(void* dest, int32_t maxlen, double value)
{
    return Write64(dest, maxlen, std::bit_cast<int64_t>(value), ft_numeric_floating);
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

int64_t Pixels(int32_t width, int32_t height) { return static_cast<int64_t>(width) * height; }

double MegaPixels(int32_t width, int32_t height) { return static_cast<double>(Pixels(width, height)) / 1000000.0; }

}  // namespace

std::string OrientationText(int32_t width, int32_t height)
{
    const size_t choice = width > height ? 1 : width < height ? 2 : 0;
    return std::string(OrientationChoices[choice]);
}

std::string MegaPixelsText(int32_t width, int32_t height, char separator)
{
    const double x = MegaPixels(width, height);
    if (x < 0.0001)
        return "0";
    if (x <= 1.0)
        return FormatSignificant(x, 2, separator);
    return FormatFixed(x, 2, separator);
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

int32_t WriteFieldValue(const Summary::TPicmeta& info, int32_t fieldIndex, void* fieldValue, int32_t maxlen,
                        char separator)
{
    const int32_t w = info.Width;
    const int32_t h = info.Height;
    switch (fieldIndex) {
    case 0: return Write32(fieldValue, maxlen, w);
    case 1: return Write32(fieldValue, maxlen, h);
    case 2: return Write32(fieldValue, maxlen, info.BitDepth);
    case 3: return Write32(fieldValue, maxlen, info.Frames);
    case 4: return info.DpiX < 1 ? ft_fieldempty : Write32(fieldValue, maxlen, info.DpiX);
    case 5: return info.DpiY < 1 ? ft_fieldempty : Write32(fieldValue, maxlen, info.DpiY);
    case 6: return WriteTextW(fieldValue, maxlen, info.Format);
    case 7: return WriteText(fieldValue, maxlen, OrientationText(w, h), ft_multiplechoice);
    case 8: return WriteTextW(fieldValue, maxlen, info.Color);
    case 9: return Write64(fieldValue, maxlen, Pixels(w, h), ft_numeric_64);
    case 10: return WriteDouble(fieldValue, maxlen, MegaPixels(w, h));
    case 11: return WriteDouble(fieldValue, maxlen, AspectRatio(w, h));
    case 12: return WriteText(fieldValue, maxlen, MegaPixelsText(w, h, separator), ft_string);
    case 13: return WriteText(fieldValue, maxlen, FormatFixed(AspectRatio(w, h), 2, separator), ft_string);
    case 14: return WriteText(fieldValue, maxlen, info.Compression, ft_string);
    default: return ft_fieldempty;
    }
}

}  // namespace Plugin
