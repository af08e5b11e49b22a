#include "plugin/catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Plugin {

void CopyText(std::string_view source, char* dest, int32_t maxlen)
{
    if (maxlen <= 0)
        return;
    const size_t n = std::min(source.size(), static_cast<size_t>(maxlen) - 1);
    std::memcpy(dest, source.data(), n);
    dest[n] = '\0';
}

int32_t GetSupportedField(int32_t fieldIndex, char* fieldName, char* units, int32_t maxlen)
{
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_nomorefields;
    CopyText("", units, maxlen);
    CopyText(FieldNames[fieldIndex], fieldName, maxlen);
    if (fieldIndex == kOrientationField) {
        std::string choices;
        for (const std::string_view choice : OrientationChoices) {
            choices += choice;
            choices += '|';
        }
        choices.pop_back();
        CopyText(choices, units, maxlen);
    }
    return FieldTypes[fieldIndex];
}

}  // namespace Plugin
