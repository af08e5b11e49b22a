// Windows text for the plugin's system layer and the host side: the system's
// wide strings as UTF-16, and (for the host side, which shows messages) the
// system's words for an error code. Included by the Windows sources only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace Platform::Win32 {

inline std::u16string ToU16(const wchar_t* text, size_t length)
{
    std::u16string result(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        result[i] = static_cast<char16_t>(text[i]);
    return result;
}

inline std::u16string ToU16(const std::wstring& text) { return ToU16(text.data(), text.size()); }

// The system's text for an error code: system message table, neutral
// language, at most 255 characters, without the closing line break.
inline std::u16string SystemMessage(DWORD error)
{
    wchar_t buffer[256] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), buffer, 256, nullptr);
    while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r'))
        --length;
    if (length == 0)
        return u"system error " + ToU16(std::to_wstring(error));
    return ToU16(buffer, length);
}

}  // namespace Platform::Win32
