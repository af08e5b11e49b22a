// The platform layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace Platform {

namespace {

// System calls interrupted by signals are made again, but at most this many
// times in a row: a storm of signals ends in a failed call, not a request
// that never returns.
constexpr int kMaxInterruptions = 64;

// Entries of a folder looked through for a name, at the most.
constexpr long kMaxListedEntries = long{1} << 24;

// Every look at a file's attributes goes through statx, which the C library
// has had since 2.28: fstat, lstat and stat built against a newer one bind to
// its own newer symbols, which a system with an older C library cannot load.
// Where the kernel has no statx, the C library answers it with the older call.
constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;

// The attributes of an open file.
bool StatOpenFile(int fd, struct statx& st) { return ::statx(fd, "", AT_EMPTY_PATH, kStatMask, &st) == 0; }

// The attributes of a name; of a link itself, not its target.
bool StatLink(const char* name, struct statx& st)
{
    return ::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, kStatMask, &st) == 0;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Errors that say the name does not exist or cannot be a name at all.
bool IsMissingOrMalformed(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EINVAL || error == ELOOP;
}

// When the attributes cannot be read for another reason (no search
// permission, say), look for the exact name in its directory instead.
bool FoundInDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(DirectoryOf(path).c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    long listed = 0;
    while (const dirent* entry = listed++ < kMaxListedEntries ? readdir(dir) : nullptr) {
        if (leaf == entry->d_name) {
            found = entry->d_type != DT_DIR;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The value lock: 0 free, 1 held, 2 held with others waiting. Taking and
// giving back a free lock is one atomic operation each, where a std::mutex
// took several calls into the C library on every request; a request that
// finds it held sleeps in the system until it is given back.
std::atomic<int> ValueLock{0};

}  // namespace

void TFile::Close()
{
    if (Handle != kNoHandle)
        ::close(static_cast<int>(Handle));  // never retried: the descriptor is gone either way
    Handle = kNoHandle;
}

int64_t TFile::ReadAt(int64_t offset, void* buffer, int64_t count) const
{
    // Each turn delivers bytes or ends the loop, but for an interruption,
    // of which there are at most kMaxInterruptions in a row.
    int64_t done = 0;
    int interruptions = 0;
    while (done < count) {
        const ssize_t n = ::pread(static_cast<int>(Handle), static_cast<char*>(buffer) + done,
                                  static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR && ++interruptions <= kMaxInterruptions)
            continue;
        if (n <= 0)
            break;
        interruptions = 0;
        done += n;
    }
    return done;
}

int64_t TFile::Size() const
{
    struct statx st;
    if (!StatOpenFile(static_cast<int>(Handle), st))
        return 0;
    return static_cast<int64_t>(st.stx_size);
}

void TSystemName::Assign(std::u16string_view name)
{
    // ASCII names, nearly all of them, are the same bytes in UTF-8: copied
    // unit by unit, four at a time, and kept where no unit was above 0x7F.
    if (name.size() < kInline) {
        const size_t n = name.size();
        char16_t seen = 0;
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            seen = static_cast<char16_t>(seen | name[i] | name[i + 1] | name[i + 2] | name[i + 3]);
            Inline[i] = static_cast<char>(name[i]);
            Inline[i + 1] = static_cast<char>(name[i + 1]);
            Inline[i + 2] = static_cast<char>(name[i + 2]);
            Inline[i + 3] = static_cast<char>(name[i + 3]);
        }
        for (; i < n; ++i) {
            seen = static_cast<char16_t>(seen | name[i]);
            Inline[i] = static_cast<char>(name[i]);
        }
        if (seen < 0x80) {
            Long.clear();
            Inline[n] = '\0';
            Length = n;
            return;
        }
    }
    // Others go back to the system as the bytes they were found as.
    std::string converted = Utf16ToFileName(name);
    if (converted.size() < kInline) {
        AssignInline(converted.data(), converted.size());
    } else {
        Length = converted.size();
        Long = std::move(converted);
    }
}

TFile OpenForReading(const TSystemName& name, TSystemError& error)
{
    // Non-blocking, so that a FIFO put where a file was expected cannot hang
    // the host; only regular files are read.
    int fd = -1;
    for (int attempt = 0; attempt <= kMaxInterruptions; ++attempt) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 || errno != EINTR)
            break;
    }
    int failure = errno;
    if (fd >= 0) {
        struct statx st;
        if (StatOpenFile(fd, st) && S_ISREG(st.stx_mode))
            return TFile(fd, static_cast<int64_t>(st.stx_size));
        failure = StatOpenFile(fd, st) ? EINVAL : errno;
        ::close(fd);
    }
    error = static_cast<TSystemError>(failure);
    return TFile();
}

namespace {

// A link passes when its target, resolved once, exists and is no directory.
// Apart from FileExists, which runs on every request and need not make room
// for the strings of this rare case.
[[gnu::noinline]] bool LinkTargetExists(const char* link)
{
    const std::string path = link;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return false;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/')
        target = DirectoryOf(path) + "/" + target;
    struct statx targetStat;
    return StatLink(target.c_str(), targetStat) && !S_ISDIR(targetStat.stx_mode);
}

[[gnu::noinline]] bool FoundAfterFailure(const char* name, int error)
{
    return IsMissingOrMalformed(error) ? false : FoundInDirectory(name);
}

}  // namespace

bool FileExists(const TSystemName& name)
{
    if (name.empty())
        return false;
    // Not zeroed, as no stat buffer here is: read only where the call that
    // fills it succeeded (this test runs on every request).
    struct statx st;
    if (!StatLink(name.c_str(), st))
        return FoundAfterFailure(name.c_str(), errno);
    if (S_ISDIR(st.stx_mode))
        return false;
    return !S_ISLNK(st.stx_mode) || LinkTargetExists(name.c_str());
}

bool AppliesLongPathPrefix() { return false; }

std::u16string AnsiToUtf16(const char* text) { return FileNameToUtf16(text); }

bool CreateValueLock() { return true; }

void DeleteValueLock() {}

bool EnterValueLock()
{
    int expected = 0;
    if (ValueLock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return true;
    // Marked as waited for whenever a request goes to sleep, so that the
    // holder wakes one sleeper when it gives the lock back.
    while (ValueLock.exchange(2, std::memory_order_acquire) != 0)
        ValueLock.wait(2, std::memory_order_relaxed);
    return true;
}

void LeaveValueLock()
{
    if (ValueLock.exchange(0, std::memory_order_release) == 2)
        ValueLock.notify_one();
}

}  // namespace Platform
