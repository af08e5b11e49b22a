/*
 * Copies the defaults over the settings in force, then restores the point.
 */
#include "plugin/formatsettings.h"

namespace Plugin {

TFormatSettings FormatSettings;
TFormatSettings DefaultFormatSettings;

void SetDefaultParams()
{
    FormatSettings = DefaultFormatSettings;
    FormatSettings.DecimalSeparator = '.';
}

}  // namespace Plugin
