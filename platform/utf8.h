// UTF-8 <-> UTF-16, for platforms whose 8-bit text and file names are UTF-8
// (file names by convention only: they are bytes).
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// File names where the system's names are bytes that need not be UTF-8. Valid
// UTF-8 converts as above; a byte that is not, 0x80 to 0xFF, becomes the lone
// surrogate U+DC80 to U+DCFF (as other runtimes carry such names), so that
// Utf16ToFileName gives back exactly the bytes.
std::u16string FileNameToUtf16(std::string_view bytes);
// Lone surrogates U+DC80 to U+DCFF become the bytes 0x80 to 0xFF; other
// unpaired surrogates, which no name of bytes gives, become U+FFFD.
std::string Utf16ToFileName(std::u16string_view text);

}  // namespace Platform
