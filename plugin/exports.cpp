// The five exported functions. Nothing thrown leaves an export, and no
// floating-point exception that the host's thread has unmasked can trap
// inside one.
#include <string>

#include "platform/floatingpoint.h"
#include "platform/platform.h"
#include "plugin/catalogue.h"
#include "plugin/contentplugin.h"
#include "plugin/requests.h"

// The plugin keeps no settings, and its numbers are written with "." before
// and after this call, whatever the user's regional settings: nothing to set.
PICMETA_EXPORT void PICMETA_CALL ContentSetDefaultParams(ContentDefaultParamStruct* /*dps*/) {}

PICMETA_EXPORT int32_t PICMETA_CALL ContentGetValueW(const TPluginWideChar* FileName, int32_t FieldIndex,
                                                     int32_t /*UnitIndex*/, void* FieldValue, int32_t maxlen,
                                                     int32_t flags)
{
    if ((flags & Plugin::CONTENT_DELAYIFSLOW) != 0)
        return Plugin::ft_delayed;
    const Platform::TFloatingPointHold guard;
    // GetValue answers every failure itself.
    const auto* name = reinterpret_cast<const char16_t*>(FileName);
    return Plugin::GetValue(name != nullptr ? name : u"", FieldIndex, FieldValue, maxlen);
}

PICMETA_EXPORT int32_t PICMETA_CALL ContentGetValue(const char* FileName, int32_t FieldIndex, int32_t UnitIndex,
                                                    void* FieldValue, int32_t maxlen, int32_t flags)
{
    std::u16string name;
    try {
        name = Platform::AnsiToUtf16(FileName != nullptr ? FileName : "");
    } catch (...) {
        return Plugin::ft_fieldempty;
    }
    return ContentGetValueW(reinterpret_cast<const TPluginWideChar*>(name.c_str()), FieldIndex, UnitIndex, FieldValue,
                            maxlen, flags);
}

PICMETA_EXPORT int32_t PICMETA_CALL ContentGetSupportedField(int32_t FieldIndex, char* FieldName, char* Units,
                                                             int32_t maxlen)
{
    // Orientation's units text is built on the heap; should that fail, the
    // host's enumeration ends here rather than with an exception in its frame.
    try {
        return Plugin::GetSupportedField(FieldIndex, FieldName, Units, maxlen);
    } catch (...) {
        return Plugin::ft_nomorefields;
    }
}

PICMETA_EXPORT void PICMETA_CALL ContentGetDetectString(char* DetectString, int32_t maxlen)
{
    Plugin::CopyText(Plugin::DetectString, DetectString, maxlen);
}
