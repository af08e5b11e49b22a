#include <dlfcn.h>
#include <unistd.h>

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
