// The fixed catalogue of fifteen fields: one table of what the host is told
// of each field and of how its value is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "plugin/contentplugin.h"
#include "plugin/fieldvalues.h"
#include "summary/picmeta.h"

namespace Plugin {

using namespace ContentPlugin;

inline constexpr std::string_view OrientationChoices[3] = {"Square", "Landscape", "Portrait"};

// Produces a field's value from a summary and writes it into the host's
// buffer; returns the field's type code, or ft_fieldempty.
using TWriteValue = int32_t (*)(const Summary::TPicmeta& info, void* dest, int32_t maxlen);

struct TField {
    std::string_view Name;
    int32_t Type;
    // A multiple-choice field's choices, in choice order: its units text is
    // them with "|" between. Empty for every other field.
    std::span<const std::string_view> Choices;
    TWriteValue Write;
};

// clang-format off
inline constexpr std::array<TField, 15> Fields = {{
    {"Width", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return Write32(d, n, i.Width); }},
    {"Height", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return Write32(d, n, i.Height); }},
    {"Bit Depth", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return Write32(d, n, i.BitDepth); }},
    {"Frames", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return Write32(d, n, i.Frames); }},
    {"DpiX", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return i.DpiX < 1 ? ft_fieldempty : Write32(d, n, i.DpiX); }},
    {"DpiY", ft_numeric_32, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return i.DpiY < 1 ? ft_fieldempty : Write32(d, n, i.DpiY); }},
    {"Format", ft_stringw, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return WriteTextW(d, n, i.Format); }},
    {"Orientation", ft_multiplechoice, OrientationChoices,
     [](const Summary::TPicmeta& i, void* d, int32_t n) {
         return WriteText(d, n, OrientationText(i.Width, i.Height), ft_multiplechoice);
     }},
    {"Color", ft_stringw, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return WriteTextW(d, n, i.Color); }},
    {"Pixels", ft_numeric_64, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return Write64(d, n, Pixels(i.Width, i.Height)); }},
    {"MegaPixels", ft_numeric_floating, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return WriteDouble(d, n, MegaPixels(i.Width, i.Height)); }},
    {"Aspect Ratio", ft_numeric_floating, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return WriteDouble(d, n, AspectRatio(i.Width, i.Height)); }},
    {"MP Str", ft_string, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) {
         return WriteText(d, n, MegaPixelsText(i.Width, i.Height).View(), ft_string);
     }},
    {"AR Str", ft_string, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) {
         return WriteText(d, n, AspectRatioText(i.Width, i.Height).View(), ft_string);
     }},
    {"Compression", ft_string, {},
     [](const Summary::TPicmeta& i, void* d, int32_t n) { return WriteText(d, n, i.Compression, ft_string); }},
}};
// clang-format on

inline constexpr auto kFieldCount = static_cast<int32_t>(Fields.size());

// Each alternative is a whole comparison: Double Commander reads a bare
// "TIF" after | as a string, not as EXT="TIF", and then matches no file.
inline constexpr std::string_view DetectString = R"(EXT="TIFF" | EXT="TIF" | EXT="DNG")";

// ContentGetSupportedField without the export around it.
int32_t GetSupportedField(int32_t fieldIndex, char* fieldName, char* units, int32_t maxlen);

}  // namespace Plugin
