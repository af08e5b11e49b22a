// The content plugin interface as this plugin exports it: the five
// functions, in export-ordinal order. Hosts (the picmeta command, the tests)
// use the function types to call a loaded plugin.
#pragma once

#include <cstdint>

#include "platform/export.h"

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
