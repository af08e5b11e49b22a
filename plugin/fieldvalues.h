// Turns a summary into the value of one catalogue field in the host's buffer.
#pragma once

#include <cstdint>
#include <string>

#include "summary/picmeta.h"

namespace Plugin {

std::string OrientationText(int32_t width, int32_t height);
std::string MegaPixelsText(int32_t width, int32_t height, char separator);
// Width / height as IEEE 754 gives it, without a division that could trap.
double AspectRatio(int32_t width, int32_t height);

// fieldIndex is 0 to 14. Returns the field's type code, or ft_fieldempty
// (DpiX or DpiY below 1, or a buffer too small for the value).
int32_t WriteFieldValue(const Summary::TPicmeta& info, int32_t fieldIndex, void* fieldValue, int32_t maxlen,
                        char separator);

}  // namespace Plugin
