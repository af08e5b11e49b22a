/*
 * Describes one catalogue entry per call, copying its name and its joined choices into the host's
 * buffers.
 */
#include "plugin/catalogue.h"

#include <string>

namespace Plugin {

int32_t GetSupportedField(int32_t fieldIndex, char* fieldName, char* units, int32_t maxlen)
{
    // As unsigned, -1 becomes 4294967295, so a negative index ends here too.
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_nomorefields;
    const TField& field = Fields[static_cast<size_t>(fieldIndex)];
    CopyText("", units, maxlen);
    CopyText(field.Name, fieldName, maxlen);
    if (!field.Choices.empty()) {
        std::string choices;
        for (const std::string_view choice : field.Choices) {
            choices += choice;
            choices += '|';
        }
        // At least one choice was appended, so a trailing "|" is there to drop.
        choices.pop_back();
        CopyText(choices, units, maxlen);
    }
    return field.Type;
}

}  // namespace Plugin
