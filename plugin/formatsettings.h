// The plugin's own number-format settings. Only the decimal separator
// affects a value.
#pragma once

namespace Plugin {

struct TFormatSettings {
    char DecimalSeparator = '\0';
    char ThousandSeparator = '\0';
};

// The settings in force; "." as the decimal separator from load on, so that
// a host that asks before ContentSetDefaultParams still sees whole numbers.
extern TFormatSettings FormatSettings;

// The run-time's defaults, taken from the user's regional settings at load.
extern TFormatSettings DefaultFormatSettings;

void SetDefaultParams();

}  // namespace Plugin
