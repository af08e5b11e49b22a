#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/host.h"

namespace Platform {

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string& errorMessage)
{
    // A name without a slash would be looked up on the library path instead.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later call.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror also clears it, so its one result is kept for both the test and the
        // message.
        const char* error = ::dlerror();
        errorMessage = error != nullptr ? error : "cannot load " + path;
        return nullptr;
    }
    return std::unique_ptr<TPluginLibrary>(new TPluginLibrary(handle));
}

// Pointers obtained from Symbol must not be used after this.
TPluginLibrary::~TPluginLibrary() { ::dlclose(Handle); }

void* TPluginLibrary::Symbol(const char* name) const { return ::dlsym(Handle, name); }

// Shared libraries here have no version resource.
std::string TPluginLibrary::FileVersion() const { return std::string(); }

std::string NameProblem(const std::string& utf8Name)
{
    // statx rather than stat, as everywhere here: see posix.cpp.
    struct statx info {};
    return ::statx(AT_FDCWD, utf8Name.c_str(), 0, STATX_TYPE, &info) == 0 ? std::string() : std::strerror(errno);
}

std::string ReadProblem(const std::string& utf8Name)
{
    // Without blocking: a FIFO named by the user must not wait for a writer.
    const int descriptor = ::open(utf8Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return std::strerror(errno);
    ::close(descriptor);
    return std::string();
}

std::string SystemErrorText(TSystemError error) { return std::strerror(static_cast<int>(error)); }

std::string OpenFailureMessage(const std::string& utf8Name, TSystemError error)
{
    std::string path = utf8Name;
    char cwd[4096];
    // With /data as working directory, "a.tif" becomes "/data/a.tif"; if getcwd fails, the name
    // stays relative.
    if ((path.empty() || path[0] != '/') && ::getcwd(cwd, sizeof cwd) != nullptr)
        path = std::string(cwd) + "/" + path;
    return "Unable to open file \"" + path + "\": " + SystemErrorText(error);
}

std::string FolderProblem(const std::string& utf8Folder)
{
    DIR* folder = ::opendir(utf8Folder.c_str());
    if (folder == nullptr)
        return std::strerror(errno);
    ::closedir(folder);
    return std::string();
}

int TerminalColumns()
{
    if (::isatty(STDOUT_FILENO) == 0)
        return -1;
    struct winsize size {};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string ExecutableDirectory()
{
    std::string path(4096, '\0');
    // readlink adds no terminator; its returned length is what cuts the buffer to the path.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// File names and arguments are bytes here, UTF-8 by convention.
std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    // With argc 0, argv + 1 would lie beyond argv + argc, an invalid range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

namespace {

std::string SettingsOfAccount(uid_t account)
{
    // getpwuid_r with a buffer of its own: no static storage shared.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0')
        return {};
    std::string home = found->pw_dir;
    return home + (home.back() == '/' ? "" : "/") + ".config";
}

std::string LinkTarget(const std::string& link)
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string AccountSettingsDirectory() { return SettingsOfAccount(::getuid()); }

// Linux's /proc: a folder per process with its command line (NUL-separated)
// and links to its executable and working folder; where there is none, no
// program is seen.
std::vector<TRunningProgram> RunningPrograms(const std::string& name)
{
    std::vector<TRunningProgram> found;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return found;
    while (const dirent* entry = ::readdir(processes)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = "/proc/" + pid;
        std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\0', start);
            words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        if (words.empty())
            continue;
        // The executable's link needs the right to look into the process;
        // its first word is there for everyone.
        std::string executable = LinkTarget(folder + "/exe");
        if (BaseName(executable) != name && BaseName(words[0]) != name)
            continue;
        if (executable.empty())
            executable = words[0];
        struct stat status {};
        const uid_t owner = ::stat(folder.c_str(), &status) == 0 ? status.st_uid : ::getuid();
        found.push_back({executable, std::vector<std::string>(words.begin() + 1, words.end()),
                         LinkTarget(folder + "/cwd"), SettingsOfAccount(owner)});
    }
    ::closedir(processes);
    return found;
}

}  // namespace Platform
