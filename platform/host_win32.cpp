#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/utf8.h"
#include "platform/win32_text.h"

namespace Platform {

namespace {

std::wstring Wide(const std::string& utf8)
{
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Utf8(const wchar_t* text, size_t length) { return Utf16ToUtf8(Win32::ToU16(text, length)); }

std::string SystemMessage(DWORD error) { return Utf16ToUtf8(Win32::SystemMessage(error)); }

}  // namespace

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string& errorMessage)
{
    // A name without a folder would be looked for on the system's search path.
    const std::wstring name = Wide(path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path);
    HMODULE handle = ::LoadLibraryW(name.c_str());
    if (handle == nullptr) {
        errorMessage = SystemMessage(::GetLastError());
        // Some messages name the file as "%1" (a file that is no DLL for this system).
        if (const size_t at = errorMessage.find("%1"); at != std::string::npos)
            errorMessage.replace(at, 2, path);
        return nullptr;
    }
    return std::unique_ptr<TPluginLibrary>(new TPluginLibrary(reinterpret_cast<void*>(handle)));
}

TPluginLibrary::~TPluginLibrary() { ::FreeLibrary(static_cast<HMODULE>(Handle)); }

void* TPluginLibrary::Symbol(const char* name) const
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Handle), name));
}

// VS_FIXEDFILEINFO found in the loaded library's version resource by its
// signature; read here directly so that no version library is needed.
std::string TPluginLibrary::FileVersion() const
{
    const auto module = static_cast<HMODULE>(Handle);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = found != nullptr ? ::LoadResource(module, found) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const unsigned char*>(::LockResource(loaded)) : nullptr;
    if (bytes == nullptr)
        return std::string();
    const DWORD size = ::SizeofResource(module, found);
    const auto word = [bytes](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes + at, sizeof value);
        return value;
    };
    // The structure is 32-bit aligned: signature, structure version, then
    // the file version as two words of two 16-bit parts each.
    for (size_t at = 0; at + 16 <= size; at += 4) {
        if (word(at) != 0xFEEF04BDu)
            continue;
        const uint32_t high = word(at + 8);
        const uint32_t low = word(at + 12);
        return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFFu) + "." + std::to_string(low >> 16) +
               "." + std::to_string(low & 0xFFFFu);
    }
    return std::string();
}

std::string NameProblem(const std::string& utf8Name)
{
    if (::GetFileAttributesW(Wide(utf8Name).c_str()) != INVALID_FILE_ATTRIBUTES)
        return std::string();
    return SystemMessage(::GetLastError());
}

std::string ReadProblem(const std::string& utf8Name)
{
    HANDLE file = ::CreateFileW(Wide(utf8Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemMessage(::GetLastError());
    ::CloseHandle(file);
    return std::string();
}

std::string SystemErrorText(TSystemError error) { return SystemMessage(error); }

std::string OpenFailureMessage(const std::string& utf8Name, TSystemError error)
{
    const std::wstring name = Wide(utf8Name);
    std::wstring full = name;  // when the system cannot make it full
    std::wstring buffer(MAX_PATH, L'\0');
    // Twice at most: the second call is given the size that the first asked
    // for, terminator included.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            break;
        if (length < buffer.size()) {
            full.assign(buffer.data(), length);
            break;
        }
        buffer.resize(length);
    }
    std::replace(full.begin(), full.end(), L'/', L'\\');
    return "Unable to open file \"" + Utf8(full.data(), full.size()) + "\": " + SystemMessage(error);
}

std::string FolderProblem(const std::string& utf8Folder)
{
    std::wstring pattern = Wide(utf8Folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return SystemMessage(::GetLastError());
    ::FindClose(search);
    return std::string();
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return -1;  // no console: a file or a pipe
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string ExecutableDirectory()
{
    // A buffer twice as large after each cut-off name, up to the longest
    // name the system has (32,767 units).
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return ".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() > 32767)
            return ".";
        path.resize(path.size() * 2);
    }
    const std::string full = Utf8(path.data(), path.size());
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

// main's argv is in the 8-bit code page, where most names outside it turn
// into question marks: the arguments are taken from the UTF-16 command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (arguments == nullptr)
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : result;
    for (int i = 1; i < count; ++i)
        result.push_back(Utf8(arguments[i], std::wcslen(arguments[i])));
    ::LocalFree(arguments);
    return result;
}

std::string AccountSettingsDirectory()
{
    const wchar_t* folder = ::_wgetenv(L"APPDATA");
    return folder != nullptr ? Utf8(folder, std::wcslen(folder)) : std::string();
}

// Programs are not listed here: a Double Commander that runs is not seen.
std::vector<TRunningProgram> RunningPrograms(const std::string&) { return {}; }

}  // namespace Platform
