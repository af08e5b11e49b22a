// The platform layer on Windows.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/reparse.h"
#include "platform/win32_text.h"

namespace Platform {

namespace {

using Win32::ToU16;

// A handle that is closed on every way out of its owner's scope, a thrown
// allocation failure included.
class THandle {
public:
    explicit THandle(HANDLE handle) : Handle(handle) {}
    ~THandle()
    {
        if (IsOpen())
            ::CloseHandle(Handle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return Handle; }

private:
    HANDLE Handle;
};

// Errors that say the name, path, drive, device or network name does not
// exist or is malformed.
bool IsMissingOrMalformed(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:      // 2
    case ERROR_PATH_NOT_FOUND:      // 3
    case ERROR_INVALID_DRIVE:       // 15
    case ERROR_NOT_READY:           // 21
    case ERROR_BAD_NETPATH:         // 53
    case ERROR_BAD_NET_NAME:        // 67
    case ERROR_INVALID_PARAMETER:   // 87
    case ERROR_INVALID_NAME:        // 123
    case ERROR_BAD_PATHNAME:        // 161
        return true;
    default:
        return false;
    }
}

int64_t Join(DWORD high, DWORD low) { return static_cast<int64_t>((uint64_t{high} << 32) | low); }

// The identity from the attributes the existence test reads: the size and
// the last write time. The volume serial and the file index are had only
// from an open handle (GetFileInformationByHandle), which a hit would have
// to open and close: they stay 0, on both sides of the comparison.
TFileIdentity IdentityOf(DWORD sizeHigh, DWORD sizeLow, const FILETIME& written)
{
    return {.Device = 0,
            .Index = 0,
            .Size = Join(sizeHigh, sizeLow),
            .Modified = Join(written.dwHighDateTime, written.dwLowDateTime)};
}

// When the attributes cannot be read for another reason (access denied, a
// sharing violation), the name is looked for in its folder instead. The
// identity stays the empty one: a folder's entry may show a size or time
// that the file no longer has, so a hit on such a name reads it again.
bool FoundInDirectory(const wchar_t* name)
{
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(name, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The largest reparse data the file system hands out.
constexpr DWORD kMaximumReparseData = 16 * 1024;

// The target of a symbolic link or junction as a name the system can look
// up, or empty when the name is no such link or its data cannot be read.
std::u16string LinkTarget(const wchar_t* name, std::u16string_view linkName)
{
    const THandle link(::CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
    if (!link.IsOpen())
        return {};
    std::vector<unsigned char> data(kMaximumReparseData);
    DWORD size = 0;
    const BOOL read = ::DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                        static_cast<DWORD>(data.size()), &size, nullptr);
    return read ? ReparseTarget(data.data(), size, linkName) : std::u16string();
}

CRITICAL_SECTION ValueLock;
// Whether ValueLock has been initialised and not deleted: set by the DLL's
// load before any request can come, cleared by its unload after the last.
bool ValueLockCreated = false;

}  // namespace

void TFile::Close()
{
    if (Handle != kNoHandle)
        ::CloseHandle(reinterpret_cast<HANDLE>(Handle));
    Handle = kNoHandle;
}

int64_t TFile::ReadAt(int64_t offset, void* buffer, int64_t count) const
{
    if (Handle == kNoHandle || offset < 0 || count <= 0)
        return 0;
    // One positioned read, taken as it comes: the offset goes with the call,
    // so no seek comes before it. ReadFile takes at most 4 GiB - 1 at a
    // time; 1 GiB is plenty.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD piece = static_cast<DWORD>(std::min<int64_t>(count, int64_t{1} << 30));
    DWORD got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(Handle), buffer, piece, &got, &at))
        return 0;
    return got;
}

int64_t TFile::Size() const
{
    if (Handle == kNoHandle)
        return 0;
    // Seeking to the end and back, so that a file written meanwhile shows its
    // new size and the read position stays where it was.
    const HANDLE file = reinterpret_cast<HANDLE>(Handle);
    LARGE_INTEGER zero{};
    LARGE_INTEGER current{};
    LARGE_INTEGER end{};
    if (!::SetFilePointerEx(file, zero, &current, FILE_CURRENT) || !::SetFilePointerEx(file, zero, &end, FILE_END))
        return 0;
    ::SetFilePointerEx(file, current, nullptr, FILE_BEGIN);
    return end.QuadPart;
}

void TSystemName::Assign(std::u16string_view name)
{
    if (name.size() >= kInline) {
        Long.assign(name.begin(), name.end());
        Length = name.size();
        return;
    }
    for (size_t i = 0; i < name.size(); ++i)
        Inline[i] = static_cast<wchar_t>(name[i]);
    Long.clear();
    Inline[name.size()] = L'\0';
    Length = name.size();
}

TFile OpenForReading(const TSystemName& name, TSystemError& error)
{
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return TFile();
    }
    // Only files on disk are read: a device name (CON, a pipe) could keep a
    // read waiting for ever. No test by name comes before the open: the open
    // followed a symbolic link to its file, and the open file's attributes
    // say whether it is one to read (no folder, no reparse point of another
    // kind) and give its size and last write time.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
        return TFile(reinterpret_cast<intptr_t>(file),
                     IdentityOf(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime));
    ::CloseHandle(file);
    error = ERROR_INVALID_PARAMETER;
    return TFile();
}

bool FileExists(const TSystemName& name, TFileIdentity& identity)
{
    identity = TFileIdentity{};
    if (name.empty())
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        return IsMissingOrMalformed(error) ? false : FoundInDirectory(name.c_str());
    }
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        identity = IdentityOf(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
        return true;
    }
    // A symbolic link or junction: its target, resolved once, must exist and
    // not be a folder. The target's own links are not followed.
    const std::u16string target = LinkTarget(name.c_str(), ToU16(name.c_str(), name.size()));
    if (target.empty())
        return false;
    const TSystemName systemTarget(target);
    WIN32_FILE_ATTRIBUTE_DATA targetData;
    if (!::GetFileAttributesExW(systemTarget.c_str(), GetFileExInfoStandard, &targetData) ||
        (targetData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The file that opening the link reaches, where the target is no link.
    if ((targetData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        identity = IdentityOf(targetData.nFileSizeHigh, targetData.nFileSizeLow, targetData.ftLastWriteTime);
    return true;
}

bool AppliesLongPathPrefix() { return true; }

std::u16string AnsiToUtf16(const char* text)
{
    if (text == nullptr || *text == '\0')
        return {};
    const UINT codePage = ::GetACP();
    DWORD flags = MB_PRECOMPOSED;
    int length = ::MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    if (length == 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
        // UTF-8 and a few other code pages take no flags.
        flags = 0;
        length = ::MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    }
    if (length <= 1)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    length = ::MultiByteToWideChar(codePage, flags, text, -1, wide.data(), length);
    if (length <= 1)
        return {};
    return ToU16(wide.data(), static_cast<size_t>(length - 1));  // without the terminator
}

bool CreateValueLock()
{
    // Once only: a second creation would initialise a lock in use.
    if (!ValueLockCreated)
        ValueLockCreated = ::InitializeCriticalSectionAndSpinCount(&ValueLock, 4000) != 0;
    return ValueLockCreated;
}

void DeleteValueLock()
{
    if (!ValueLockCreated)
        return;
    ValueLockCreated = false;
    ::DeleteCriticalSection(&ValueLock);
}

bool EnterValueLock()
{
    if (!ValueLockCreated)
        return false;
    ::EnterCriticalSection(&ValueLock);
    return true;
}

void LeaveValueLock() { ::LeaveCriticalSection(&ValueLock); }

}  // namespace Platform
