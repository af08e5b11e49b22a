#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"

namespace Platform {

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string& errorMessage)
{
    // A name without a slash would be looked up on the library path instead.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        errorMessage = error != nullptr ? error : "cannot load " + path;
        return nullptr;
    }
    return std::unique_ptr<TPluginLibrary>(new TPluginLibrary(handle));
}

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
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace Platform
