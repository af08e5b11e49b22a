// The tests' system services on POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/systemfiles.h"

namespace TestSupport {

namespace fs = std::filesystem;

// Each thread counts itself in and yields until the count reaches count, so with 3 threads the
// first two wait for the third before a body runs. The joins keep started and body, captured by
// reference, alive for every thread; t is captured by copy because the loop goes on changing it.
void RunConcurrently(int count, const std::function<void(int)>& body)
{
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            started.fetch_add(1);
            while (started.load() < count)
                std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

int OpenDescriptorCount()
{
    // The iterator's own descriptor on the folder is listed too: with 3 open the result is 4. That
    // extra one is in every count, so comparing two counts cancels it.
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TOpenFileCheck::TOpenFileCheck(const std::string& name) : Name(name), Before(OpenDescriptorCount()) {}

bool TOpenFileCheck::NothingLeftOpen() const { return OpenDescriptorCount() == Before; }

TUnopenableFile::TUnopenableFile(const std::string& path) : Path(path)
{
    // mkfifo fails on a name that already exists, so IsReady also says that the FIFO is this
    // object's own to unlink.
    IsReady = ::mkfifo(Path.c_str(), 0600) == 0;
}

TUnopenableFile::~TUnopenableFile() { Release(); }

void TUnopenableFile::Release()
{
    if (IsReady)
        ::unlink(Path.c_str());
    // Cleared so that the destructor, running after an explicit Release(), does not delete an
    // ordinary file made under the name since.
    IsReady = false;
}

bool RewriteUnseen(const std::string& path, const std::vector<uint8_t>& bytes)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || before.st_size != static_cast<off_t>(bytes.size()))
        return false;
    // Opened without O_TRUNC or O_CREAT, so the inode stays; as the sizes are equal, the write
    // neither lengthens the file nor leaves old bytes at its end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // The times go back after the write, since writing sets the modification time anew. A short
    // write counts as failure and leaves the times alone.
    const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                         ::futimens(fd, times) == 0;
    ::close(fd);
    return written;
}

TOtherHandle::TOtherHandle(const std::string& path, TAccess access)
{
    // Deleting is a matter of the folder here: any descriptor will do.
    Handle = ::open(path.c_str(), access == TAccess::Write ? O_WRONLY | O_APPEND : O_RDONLY);
}

TOtherHandle::~TOtherHandle()
{
    if (Handle != -1)
        ::close(static_cast<int>(Handle));
}

namespace {

// A folder holding a compiled locale whose decimal separator is a comma;
// empty when this system cannot compile one.
constexpr const char* kCommaLocale = "de_DE.UTF-8";
const std::string& CommaLocaleFolder()
{
    // Built at the first call and kept for the process, a failure (the empty string) included, so
    // localedef runs at most once.
    static const std::string folder = [] {
        const fs::path path = fs::temp_directory_path() / ("picmeta-locale-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::create_directories(path, ec);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (path / kCommaLocale).string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());  // warnings give a non-zero status
        return fs::exists(path / kCommaLocale / "LC_NUMERIC", ec) ? path.string() : std::string();
    }();
    return folder;
}

// Removes the compiled locale when the program ends.
struct TLocaleFolderCleanup {
    ~TLocaleFolderCleanup()
    {
        std::error_code ec;
        if (!CommaLocaleFolder().empty())
            fs::remove_all(CommaLocaleFolder(), ec);
    }
};

std::string Quoted(const std::string& text)
{
    // Inside single quotes the shell expands nothing; a quote in the text closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadAndRemove(const std::string& path)
{
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::error_code ec;
    fs::remove(path, ec);
    return text;
}

}  // namespace

TCommaRegionalSettings::TCommaRegionalSettings()
{
    const std::string& folder = CommaLocaleFolder();
    static TLocaleFolderCleanup cleanup;  // made after the folder, so it runs first at exit
    if (folder.empty()) {
        Reason = std::string("localedef cannot build ") + kCommaLocale + " here";
        return;
    }
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"LOCPATH", folder}, {"LC_ALL", kCommaLocale}}) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer from getenv. A
        // variable that was not set is saved as nullopt, so that Restore() unsets it instead of
        // leaving it empty.
        Saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    IsActive = true;
}

TCommaRegionalSettings::~TCommaRegionalSettings() { Restore(); }

char UserDecimalSeparator()
{
    // The empty name makes newlocale read the environment as it is now, LC_ALL first, without
    // touching the process's own locale.
    locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0))
        return '.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    // A separator of more than one byte does not fit a char and gives '.'. The byte is taken
    // before freelocale, as the string belongs to the locale.
    const char separator = radix != nullptr && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : '.';
    ::freelocale(user);
    return separator;
}

void TCommaRegionalSettings::Restore()
{
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

TRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments)
{
    static int runs = 0;
    // The process id keeps programs running side by side apart, the counter the runs within one.
    const std::string base =
        (fs::temp_directory_path() / ("picmeta_run_" + std::to_string(::getpid()) + "_" + std::to_string(++runs)))
            .string();
#ifdef PICMETA_PROGRAM_EMULATOR
    // The emulator's text stays unquoted, so the shell splits it into a command and its arguments.
    std::string command = PICMETA_PROGRAM_EMULATOR " " + Quoted(program.string());
#else
    std::string command = Quoted(program.string());
#endif
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    command += " >" + Quoted(base + ".out") + " 2>" + Quoted(base + ".err");
    TRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux, exit code 3 arrives as 768.
    // Its own failure, -1, does not pass WIFEXITED and stays -1.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadAndRemove(base + ".out");
    run.Err = ReadAndRemove(base + ".err");
    return run;
}

fs::path ProgramFile(const fs::path& withoutSuffix) { return withoutSuffix; }

std::string SystemLibraryPath()
{
    // The library that provides dladdr.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::dladdr), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

// The read made here is counted only after its text is produced, so it shows in the next call's
// numbers. Counts of 10, 11 and, after four reads by fn, 16 give SystemReadsDuring 16 - 11 - (11 -
// 10) = 4.
std::optional<TSystemReads> SystemReadsSoFar()
{
    // One read of the whole text, so that taking the counts always costs the same.
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    std::istringstream in(text);
    // Optional, so that a missing line is told from a count of zero.
    std::optional<int64_t> calls;
    std::optional<int64_t> bytes;
    std::string name;
    int64_t value = 0;
    while (in >> name >> value) {
        if (name == "syscr:")
            calls = value;
        else if (name == "rchar:")
            bytes = value;
    }
    if (!calls || !bytes)
        return std::nullopt;
    return TSystemReads{*calls, *bytes};
}

}  // namespace TestSupport
