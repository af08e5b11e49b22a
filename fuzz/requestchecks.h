// What must hold of every answer of a value request, whatever the file: the
// code is one that the field can give, the value agrees with the analysis of
// the same bytes in memory, texts end within the buffer's limit and nothing
// is written after them. Shared by the request fuzzer and the regression
// tests; each check gives an empty text when the rule holds.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "plugin/catalogue.h"
#include "plugin/fieldvalues.h"
#include "summary/picmeta.h"

namespace FuzzChecks {

// The host's buffer is filled with this before every request, so that bytes
// the plugin wrote can be told from the ones it left alone.
inline constexpr uint8_t kFill = 0xA5;

inline bool Untouched(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kFill; });
}

template <typename T>
T LoadLittleEndian(std::span<const uint8_t> buffer)
{
    uint64_t u = 0;
    for (size_t k = 0; k < sizeof(T); ++k)
        u |= uint64_t{buffer[k]} << (8 * k);
    if constexpr (sizeof(T) == 4)
        return std::bit_cast<T>(static_cast<uint32_t>(u));
    else
        return std::bit_cast<T>(u);
}

inline bool IsPrefix(std::string_view text, std::string_view of) { return of.substr(0, text.size()) == text; }
inline bool IsPrefix(std::u16string_view text, std::u16string_view of) { return of.substr(0, text.size()) == text; }

// The written form of a text field: its terminator within the limit, nothing
// after it; the text is returned through text.
inline std::string CheckText8(std::span<const uint8_t> buffer, int32_t maxlen, std::string& text)
{
    if (maxlen < 2)
        return "8-bit text in a buffer of fewer than 2 bytes";
    const auto limit = static_cast<size_t>(maxlen) - 1;  // characters at most
    const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
    const auto length = static_cast<size_t>(end - buffer.begin());
    if (end == buffer.end() || length > limit)
        return "8-bit text not terminated within maxlen - 1 characters";
    if (!Untouched(buffer.subspan(length + 1)))
        return "bytes written after the 8-bit text's terminator";
    text.assign(buffer.begin(), end);
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E)
            return "8-bit text with a character that is not printable ASCII";
    }
    return "";
}

inline std::string CheckText16(std::span<const uint8_t> buffer, int32_t maxlen, std::u16string& text)
{
    if (maxlen < 2)
        return "UTF-16 text in a buffer of fewer than 2 bytes";
    const auto limit = static_cast<size_t>(std::max(0, maxlen / 2 - 2));  // code units at most
    text.clear();
    for (size_t k = 0; k + 1 < buffer.size(); k += 2) {
        const auto unit = static_cast<char16_t>(buffer[k] | (buffer[k + 1] << 8));
        if (unit == 0) {
            if (text.size() > limit)
                break;
            if (!Untouched(buffer.subspan(k + 2)))
                return "bytes written after the UTF-16 text's terminator";
            return "";
        }
        text += unit;
    }
    return "UTF-16 text not terminated within (maxlen div 2) - 2 units";
}

// One answer: code and the host's buffer of maxlen bytes after a request for
// field of a file whose bytes analyse to expected in memory (an empty record
// when the file could not be read at all).
inline std::string CheckAnswer(const Summary::TPicmeta& expected, int32_t field, int32_t maxlen, int32_t code,
                               std::span<const uint8_t> buffer)
{
    const std::string where = "field " + std::to_string(field) + ", maxlen " + std::to_string(maxlen) + ": ";
    const bool catalogued = field >= 0 && field < Plugin::kFieldCount;
    const int32_t type = catalogued ? Plugin::Fields[static_cast<size_t>(field)].Type : Plugin::ft_fieldempty;
    if (code != type && code != Plugin::ft_fieldempty)
        return where + "code " + std::to_string(code) + " is not one this field gives";
    if (code == Plugin::ft_fieldempty) {
        if (!Untouched(buffer))
            return where + "an empty field wrote into the buffer";
    }
    if (!expected.Valid || !catalogued) {
        if (code != Plugin::ft_fieldempty)
            return where + "a value for a file without a summary or a field outside the catalogue";
        return "";
    }

    // The file path gives what the analysis of the same bytes in memory gives.
    std::vector<uint8_t> reference(buffer.size(), kFill);
    const int32_t referenceCode = Plugin::WriteFieldValue(expected, field, reference.data(), maxlen);
    if (code != referenceCode || !std::equal(reference.begin(), reference.end(), buffer.begin()))
        return where + "the answer differs from the value of the summary made in memory";

    const int32_t w = expected.Width;
    const int32_t h = expected.Height;
    if (maxlen >= 8 && code == Plugin::ft_fieldempty && field != 4 && field != 5)
        return where + "empty, though the file has a summary and the buffer room";
    if ((field == 4 && (code == Plugin::ft_fieldempty) != (expected.DpiX < 1) && maxlen >= 4) ||
        (field == 5 && (code == Plugin::ft_fieldempty) != (expected.DpiY < 1) && maxlen >= 4))
        return where + "DpiX or DpiY empty where it is 1 or more, or the other way round";
    if (code == Plugin::ft_fieldempty)
        return "";

    switch (code) {
    case Plugin::ft_numeric_32: {
        const int32_t values[] = {w, h, expected.BitDepth, expected.Frames, expected.DpiX, expected.DpiY};
        if (!Untouched(buffer.subspan(4)) || LoadLittleEndian<int32_t>(buffer) != values[field])
            return where + "32-bit value not the record's, or bytes written past it";
        return "";
    }
    case Plugin::ft_numeric_64:
        if (!Untouched(buffer.subspan(8)) || LoadLittleEndian<int64_t>(buffer) != int64_t{w} * h)
            return where + "Pixels is not width times height";
        return "";
    case Plugin::ft_numeric_floating: {
        const double value = LoadLittleEndian<double>(buffer);
        if (!Untouched(buffer.subspan(8)))
            return where + "bytes written past the double";
        if (field == 10 && value != static_cast<double>(int64_t{w} * h) / 1000000.0)
            return where + "MegaPixels is not pixels divided by a million";
        if (field == 11) {
            const bool right = h != 0 ? value == static_cast<double>(w) / static_cast<double>(h)
                               : w > 0 ? std::isinf(value) && value > 0
                               : w < 0 ? std::isinf(value) && value < 0
                                       : std::isnan(value);
            if (!right)
                return where + "Aspect Ratio is not width divided by height";
        }
        return "";
    }
    case Plugin::ft_stringw: {
        std::u16string text;
        if (std::string e = CheckText16(buffer, maxlen, text); !e.empty())
            return where + e;
        if (!IsPrefix(text, field == 6 ? expected.Format : expected.Color))
            return where + "UTF-16 text is not the record's";
        return "";
    }
    default: {  // ft_string, ft_multiplechoice
        std::string text;
        if (std::string e = CheckText8(buffer, maxlen, text); !e.empty())
            return where + e;
        if (field == 7) {
            const std::string_view choice = Plugin::OrientationChoices[w > h ? 1 : w < h ? 2 : 0];
            if (!IsPrefix(text, choice))
                return where + "Orientation \"" + text + "\" does not fit width and height";
        } else if (field == 14) {
            if (!IsPrefix(text, expected.Compression))
                return where + "Compression is not the record's";
        } else if (text.find_first_not_of("0123456789.-+InfNa") != std::string::npos) {
            return where + "number text \"" + text + "\" with other characters than a number's";
        }
        return "";
    }
    }
}

}  // namespace FuzzChecks
