// The operating-system services the plugin uses, each a whole task. No
// system type appears here; posix.cpp and win32.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// The unit of a name as the system's calls take it: UTF-8 bytes on POSIX
// systems, UTF-16 units on Windows.
#ifdef _WIN32
using TSystemChar = wchar_t;
#else
using TSystemChar = char;
#endif

// A file name converted once into the system's own form, zero-terminated,
// so that every request for one file can use it. Names of ordinary length
// are kept in the object itself: converting one allocates nothing.
class TSystemName {
public:
    TSystemName() { Inline[0] = '\0'; }
    explicit TSystemName(std::u16string_view name) { Assign(name); }
    TSystemName(const TSystemName& other) : TSystemName() { *this = other; }
    TSystemName& operator=(const TSystemName& other);

    // The name in the system's form; an empty name gives the empty text.
    void Assign(std::u16string_view name);
    const TSystemChar* c_str() const { return Long.empty() ? Inline : Long.c_str(); }
    size_t size() const { return Length; }
    bool empty() const { return Length == 0; }

private:
    void AssignInline(const TSystemChar* text, size_t length);

    static constexpr size_t kInline = 1024;
    // Not zeroed: only the first Length + 1 units are ever written or read.
    TSystemChar Inline[kInline];
    std::basic_string<TSystemChar> Long;  // a name of kInline units or more
    size_t Length = 0;
};

// What tells one file from another that had the same name: a file
// rewritten in place or put over the name by a rename has another identity.
// On POSIX systems the device, the inode, the size and the time of the last
// change of the contents in nanoseconds; on Windows the size and the last
// write time (100-nanosecond units), Device and Index 0: the attributes that
// the existence test reads have no volume serial or file index.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Index = 0;
    int64_t Size = -1;
    int64_t Modified = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// A file opened for shared reading; closed on destruction at the latest.
class TFile {
public:
    TFile() = default;
    // identity: the file's identity as opening it found it.
    TFile(intptr_t handle, const TFileIdentity& identity) : Handle(handle), OpenedIdentity(identity) {}
    ~TFile() { Close(); }
    TFile(TFile&& other) noexcept : Handle(other.Handle), OpenedIdentity(other.OpenedIdentity)
    {
        other.Handle = kNoHandle;
    }
    TFile& operator=(TFile&& other) noexcept;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool IsOpen() const { return Handle != kNoHandle; }
    void Close();
    // One system read of up to count bytes at offset; returns the number
    // delivered, which may be fewer than asked before the end, 0 at or past
    // the end and when the system's read fails.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
    // The file's size in bytes now; 0 when it cannot be had.
    int64_t Size() const;
    // The size that opening the file found, without asking the system again.
    int64_t SizeAtOpen() const { return OpenedIdentity.Size >= 0 ? OpenedIdentity.Size : Size(); }
    // The identity that opening the file found.
    const TFileIdentity& Identity() const { return OpenedIdentity; }

    static constexpr intptr_t kNoHandle = -1;

private:
    intptr_t Handle = kNoHandle;
    TFileIdentity OpenedIdentity;
};

inline TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        Close();
        Handle = other.Handle;
        OpenedIdentity = other.OpenedIdentity;
        other.Handle = kNoHandle;
    }
    return *this;
}

// The system's code for why a call failed: errno on POSIX systems, the last
// error on Windows.
using TSystemError = uint32_t;

inline void TSystemName::AssignInline(const TSystemChar* text, size_t length)
{
    Long.clear();
    std::char_traits<TSystemChar>::copy(Inline, text, length);
    Inline[length] = '\0';
    Length = length;
}

inline TSystemName& TSystemName::operator=(const TSystemName& other)
{
    if (this == &other)
        return *this;
    if (other.Long.empty()) {
        AssignInline(other.Inline, other.Length);
    } else {
        Long = other.Long;
        Length = other.Length;
    }
    return *this;
}

// Opens an existing file read-only, sharing reading, writing and deletion
// with other programs, never creating, writing or locking it; the open file's
// attributes, read once, give its identity and show whether it is a file the
// plugin reads (a regular file on POSIX systems; on Windows a file on disk
// that is no reparse point but a link). A name that is not that (a folder, a
// FIFO, a device) is closed unread. On failure the file is not open and
// error is the system's code for why. The plugin shows
// no message, so the words for it are made only where one is shown
// (OpenFailureMessage in host.h).
TFile OpenForReading(const TSystemName& name, TSystemError& error);

// The existence test: true when the name denotes an existing file that is not
// a directory (a link passes when its target, resolved once, does). The call
// that tests it also gives the identity of the file that opening the name
// would open; where it cannot (the name was found only by listing its
// folder) and where the test fails, identity is the empty one (size -1),
// which no open file has.
bool FileExists(const TSystemName& name, TFileIdentity& identity);
inline bool FileExists(const TSystemName& name)
{
    TFileIdentity unused;
    return FileExists(name, unused);
}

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
//
// CreateValueLock returns whether the lock exists: the system can fail to
// create a critical section (out of memory, on the Windows versions where
// that can happen). A lock that does not exist is never entered: then
// EnterValueLock returns false without waiting, and the request answers
// empty, which is the plugin's answer to every failure.
bool CreateValueLock();
void DeleteValueLock();
// Takes the lock and returns true, or returns false at once when the lock
// does not exist; LeaveValueLock follows only a true.
bool EnterValueLock();
void LeaveValueLock();

}  // namespace Platform
