// What the tests need of the operating system beyond the standard library,
// with one implementation per system (systemfiles_posix.cpp,
// systemfiles_windows.cpp): file names as the system spells them, handle
// counts, files that cannot be opened, other programs' handles, child
// processes and the count of the process's reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// Runs body(0) to body(count - 1) at once, each in a thread of its own let
// go when all have started, and returns when all have ended. The Windows
// builds have no C++ thread library (their runtime uses the system's
// threads directly), so the tests start threads through this.
void RunConcurrently(int count, const std::function<void(int)>& body);

// The separator of the system's own names: a name given to the plugin with
// a long-path prefix is taken literally, so tests build such names with it.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// A UTF-8 name as a path, and back: the narrow forms of std::filesystem use
// the ANSI code page on Windows, not UTF-8.
inline std::filesystem::path PathOf(const std::string& utf8)
{
    std::filesystem::path path(std::u8string(utf8.begin(), utf8.end()));
#if defined(_WIN32)
    // Absolute names too long for the plain forms get the long-path prefix
    // (which takes the name literally: backslashes only).
    std::wstring name = path.wstring();
    if (name.size() > 240 && name.rfind(L"\\\\?\\", 0) != 0) {
        for (wchar_t& c : name) {
            if (c == L'/')
                c = L'\\';
        }
        if (name.rfind(L"\\\\", 0) == 0)
            path = L"\\\\?\\UNC\\" + name.substr(2);
        else if (name.size() > 2 && name[1] == L':')
            path = L"\\\\?\\" + name;
    }
#endif
    return path;
}
inline std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// "/" in a relative name turned into the system's separator.
inline std::string NativeName(std::string name)
{
    for (char& c : name) {
        if (c == '/')
            c = kSeparator;
    }
    return name;
}

// Open file descriptors (POSIX) or handles (Windows) of this process.
int OpenDescriptorCount();

// Whether a call left a file open. On POSIX systems: the process has as many
// descriptors open as when the check was made. On Windows, where counting
// the process's handles is slow under Wine: nothing holds the named file
// open, since a handle of our own without sharing can be had.
class TOpenFileCheck {
public:
    explicit TOpenFileCheck(const std::string& name);
    bool NothingLeftOpen() const;

private:
    std::string Name;
    int Before = 0;
};

// A name that passes the existence test but whose opening for reading
// fails: a FIFO on POSIX systems (refused as no regular file), a file that
// another handle holds open without sharing on Windows. Release() makes the
// name free for an ordinary file again.
class TUnopenableFile {
public:
    explicit TUnopenableFile(const std::string& path);
    ~TUnopenableFile();
    TUnopenableFile(const TUnopenableFile&) = delete;
    TUnopenableFile& operator=(const TUnopenableFile&) = delete;

    bool Ready() const { return IsReady; }
    void Release();

private:
    std::string Path;
    bool IsReady = false;
    intptr_t Handle = -1;
};

// Rewrites an existing file in place with bytes of its own size and gives it
// back its last write time: a change that the file's identity (size, time,
// and on POSIX systems device and inode) does not show, by which a test sees
// whether a request read the file again. False when the sizes differ or the
// system refused.
bool RewriteUnseen(const std::string& path, const std::vector<uint8_t>& bytes);

// Another program's handle on an existing file, open for writing (with
// reading shared), or for deletion.
class TOtherHandle {
public:
    enum class TAccess { Write, Delete };
    TOtherHandle(const std::string& path, TAccess access);
    ~TOtherHandle();
    TOtherHandle(const TOtherHandle&) = delete;
    TOtherHandle& operator=(const TOtherHandle&) = delete;

    bool IsOpen() const { return Handle != -1; }

private:
    intptr_t Handle = -1;
};

// For its lifetime, the user's regional settings say that the decimal
// separator is a comma: on POSIX systems through a compiled de_DE locale in
// the environment (LOCPATH, LC_ALL), on Windows through the user's own
// setting (HKCU\Control Panel\International, sDecimal). Active() is false
// when the system cannot provide such settings.
// The decimal separator of the user's regional settings as a program
// started now would find them (the environment's locale on POSIX systems);
// '.' where they cannot be read.
char UserDecimalSeparator();

class TCommaRegionalSettings {
public:
    TCommaRegionalSettings();
    ~TCommaRegionalSettings();
    TCommaRegionalSettings(const TCommaRegionalSettings&) = delete;
    TCommaRegionalSettings& operator=(const TCommaRegionalSettings&) = delete;

    bool Active() const { return IsActive; }
    const std::string& Why() const { return Reason; }

private:
    void Restore();

    bool IsActive = false;
    std::string Reason;
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
    intptr_t Handle = 0;
};

// Runs a program with arguments and returns its exit status (-1 when it
// could not be run or did not exit), its standard output and its errors.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};
TRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The name a program of this system has: "picmeta" or "picmeta.exe".
std::filesystem::path ProgramFile(const std::filesystem::path& withoutSuffix);

// A library of the system itself, surely no content plugin.
std::string SystemLibraryPath();

// The reads that this process has asked of the system so far: the calls and
// the bytes they delivered, as the system counts them (Linux: /proc/self/io;
// Windows: GetProcessIoCounters). Nothing where it cannot be had.
struct TSystemReads {
    int64_t Calls = 0;
    int64_t Bytes = 0;
};
std::optional<TSystemReads> SystemReadsSoFar();

// The system reads that fn makes, less what taking the counts costs (on
// Linux, reading /proc/self/io is a read too). Nothing when the system
// counts no reads: none counted at all, fn's included (Wine's
// GetProcessIoCounters reports zeros).
template <typename F>
std::optional<TSystemReads> SystemReadsDuring(F&& fn)
{
    const std::optional<TSystemReads> first = SystemReadsSoFar();
    const std::optional<TSystemReads> before = SystemReadsSoFar();
    fn();
    const std::optional<TSystemReads> after = SystemReadsSoFar();
    if (!first || !before || !after || after->Calls == 0)
        return std::nullopt;
    return TSystemReads{after->Calls - before->Calls - (before->Calls - first->Calls),
                        after->Bytes - before->Bytes - (before->Bytes - first->Bytes)};
}

}  // namespace TestSupport
