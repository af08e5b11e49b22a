// The content plugin interface as this plugin exports it: the five
// functions, in export-ordinal order. Hosts (the picmeta command, the tests)
// use the function types to call a loaded plugin.
#pragma once

#include <cstdint>

#include "platform/export.h"

// The interface's codes: field types, request results and flags.
namespace ContentPlugin {
inline constexpr int32_t ft_nomorefields = 0;
inline constexpr int32_t ft_numeric_32 = 1;
inline constexpr int32_t ft_numeric_64 = 2;
inline constexpr int32_t ft_numeric_floating = 3;
inline constexpr int32_t ft_boolean = 6;
inline constexpr int32_t ft_multiplechoice = 7;
inline constexpr int32_t ft_string = 8;
inline constexpr int32_t ft_stringw = 11;
inline constexpr int32_t ft_fieldempty = -3;
inline constexpr int32_t ft_delayed = 0;
inline constexpr int32_t CONTENT_DELAYIFSLOW = 1;
}  // namespace ContentPlugin

extern "C" {

// The host's parameter block; the plugin never reads it.
struct ContentDefaultParamStruct;

using TContentSetDefaultParams = void PICMETA_CALL(ContentDefaultParamStruct* dps);
using TContentGetValueW = int32_t PICMETA_CALL(const TPluginWideChar* FileName, int32_t FieldIndex, int32_t UnitIndex,
                                               void* FieldValue, int32_t maxlen, int32_t flags);
using TContentGetValue = int32_t PICMETA_CALL(const char* FileName, int32_t FieldIndex, int32_t UnitIndex,
                                              void* FieldValue, int32_t maxlen, int32_t flags);
using TContentGetSupportedField = int32_t PICMETA_CALL(int32_t FieldIndex, char* FieldName, char* Units,
                                                       int32_t maxlen);
using TContentGetDetectString = void PICMETA_CALL(char* DetectString, int32_t maxlen);

}
