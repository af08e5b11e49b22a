// Turns a summary into the value of one catalogue field in the host's buffer:
// the values that are derived from the summary, and the writing of a value
// in each of the forms the fields use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/numtext.h"
#include "summary/picmeta.h"

namespace Plugin {

// One of OrientationChoices.
std::string_view OrientationText(int32_t width, int32_t height);
int64_t Pixels(int32_t width, int32_t height);
double MegaPixels(int32_t width, int32_t height);
TNumberText MegaPixelsText(int32_t width, int32_t height);
// Width / height as IEEE 754 gives it, without a division that could trap.
double AspectRatio(int32_t width, int32_t height);
TNumberText AspectRatioText(int32_t width, int32_t height);

// The copy rule: at most maxlen - 1 characters, then one zero byte; nothing
// at all when maxlen leaves no room for the zero.
void CopyText(std::string_view source, char* dest, int32_t maxlen);

// The written forms. Each returns the type code of its form, or
// ft_fieldempty when the buffer is too small for the value.
int32_t Write32(void* dest, int32_t maxlen, int32_t value);
int32_t Write64(void* dest, int32_t maxlen, int64_t value);
int32_t WriteDouble(void* dest, int32_t maxlen, double value);
// 8-bit text, given the type code it is written as.
int32_t WriteText(void* dest, int32_t maxlen, std::string_view text, int32_t type);
int32_t WriteTextW(void* dest, int32_t maxlen, const std::u16string& text);

// fieldIndex is 0 to 14. Returns the field's type code, or ft_fieldempty
// (DpiX or DpiY below 1, or a buffer too small for the value).
int32_t WriteFieldValue(const Summary::TPicmeta& info, int32_t fieldIndex, void* fieldValue, int32_t maxlen);

}  // namespace Plugin
