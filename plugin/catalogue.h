// The fixed catalogue of fifteen fields.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugin/contentplugin.h"

namespace Plugin {

using namespace ContentPlugin;

inline constexpr int32_t kFieldCount = 15;

inline constexpr std::string_view FieldNames[kFieldCount] = {
    "Width", "Height", "Bit Depth", "Frames", "DpiX", "DpiY", "Format", "Orientation",
    "Color", "Pixels", "MegaPixels", "Aspect Ratio", "MP Str", "AR Str", "Compression",
};

inline constexpr int32_t FieldTypes[kFieldCount] = {
    ft_numeric_32, ft_numeric_32, ft_numeric_32, ft_numeric_32, ft_numeric_32,
    ft_numeric_32, ft_stringw, ft_multiplechoice, ft_stringw, ft_numeric_64,
    ft_numeric_floating, ft_numeric_floating, ft_string, ft_string, ft_string,
};

inline constexpr int32_t kOrientationField = 7;
inline constexpr std::string_view OrientationChoices[3] = {"Square", "Landscape", "Portrait"};

// Each alternative is a whole comparison: Double Commander reads a bare
// "TIF" after | as a string, not as EXT="TIF", and then matches no file.
inline constexpr std::string_view DetectString = R"(EXT="TIFF" | EXT="TIF" | EXT="DNG")";

// The copy rule: at most maxlen - 1 characters, then one zero byte; nothing
// at all when maxlen leaves no room for the zero.
void CopyText(std::string_view source, char* dest, int32_t maxlen);

// ContentGetSupportedField without the export around it.
int32_t GetSupportedField(int32_t fieldIndex, char* fieldName, char* units, int32_t maxlen);

}  // namespace Plugin
