// How the plugin's five functions are exported on each platform.
#pragma once

#if defined(_WIN32)
#define PICMETA_EXPORT extern "C"
#if defined(__i386__)
#define PICMETA_CALL __stdcall
#else
#define PICMETA_CALL
#endif
// The host's UTF-16 text: wchar_t is 16 bits wide on Windows.
using TPluginWideChar = wchar_t;
#else
#define PICMETA_EXPORT extern "C" __attribute__((visibility("default")))
#define PICMETA_CALL
using TPluginWideChar = char16_t;
#endif
