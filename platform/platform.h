// The operating-system services the plugin uses, each a whole task. No
// system type appears here; posix.cpp and win32.cpp implement it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// A file opened for shared reading; closed on destruction at the latest.
class TFile {
public:
    TFile() = default;
    // openedSize: the size that opening the file found, where it found one.
    explicit TFile(intptr_t handle, int64_t openedSize = -1) : Handle(handle), OpenedSize(openedSize) {}
    ~TFile() { Close(); }
    TFile(TFile&& other) noexcept : Handle(other.Handle), OpenedSize(other.OpenedSize) { other.Handle = kNoHandle; }
    TFile& operator=(TFile&& other) noexcept;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool IsOpen() const { return Handle != kNoHandle; }
    void Close();
    // Reads up to count bytes at offset; returns the number delivered, 0 at
    // or past the end and when the system's read fails.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
    // The file's size in bytes now; 0 when it cannot be had.
    int64_t Size() const;
    // The size that opening the file found (as Size() then), without asking
    // the system again where the open already did.
    int64_t SizeAtOpen() const { return OpenedSize >= 0 ? OpenedSize : Size(); }

    static constexpr intptr_t kNoHandle = -1;

private:
    intptr_t Handle = kNoHandle;
    int64_t OpenedSize = -1;
};

inline TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        Close();
        Handle = other.Handle;
        OpenedSize = other.OpenedSize;
        other.Handle = kNoHandle;
    }
    return *this;
}

// The system's code for why a call failed: errno on POSIX systems, the last
// error on Windows.
using TSystemError = uint32_t;

// Opens an existing file read-only, sharing reading, writing and deletion
// with other programs, never creating, writing or locking it. On failure the
// file is not open and error is the system's code for why. The plugin shows
// no message, so the words for it are made only where one is shown
// (OpenFailureMessage in host.h).
TFile OpenForReading(std::u16string_view name, TSystemError& error);

// The existence test: true when the name denotes an existing file that is not
// a directory (a link passes when its target, resolved once, does).
bool FileExists(std::u16string_view name);

// Whether names longer than 256 units get the long-path prefix.
bool AppliesLongPathPrefix();

// 8-bit text as the host passes it to UTF-16. On Windows, in the ANSI code
// page, unmappable bytes become replacement characters. On POSIX systems the
// text is the file system's own bytes: UTF-8 converts as such, other bytes
// become the escapes of FileNameToUtf16 (utf8.h), which the file functions
// here turn back into the same bytes.
std::u16string AnsiToUtf16(const char* text);

// The process-wide lock that serialises value requests. On Windows it is a
// critical section, which the DLL's load creates and its unload deletes
// (win32_module.cpp); a program that links the platform itself, as the tests
// do, calls Create and Delete around its use. On POSIX systems it needs no
// creating, and both do nothing.
void CreateValueLock();
void DeleteValueLock();
void EnterValueLock();
void LeaveValueLock();

}  // namespace Platform
