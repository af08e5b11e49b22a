// UTF-8 <-> UTF-16, for platforms whose 8-bit text and file names are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace Platform
