// The host's side for tests: loads a built content plugin with dlopen, as
// Double Commander does, and keeps crafted files in a temporary folder.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"
#include "plugin/contentplugin.h"

namespace TestSupport {

// The five exports of one loaded plugin library.
class TPluginHost {
public:
    // Loads the library at path; Error() says why when it cannot.
    explicit TPluginHost(const std::string& path) : Library(Platform::TPluginLibrary::Load(path, LoadError))
    {
        if (!Library)
            return;
        SetDefaultParams = Find<TContentSetDefaultParams>("ContentSetDefaultParams");
        GetValueW = Find<TContentGetValueW>("ContentGetValueW");
        GetValue = Find<TContentGetValue>("ContentGetValue");
        GetSupportedField = Find<TContentGetSupportedField>("ContentGetSupportedField");
        GetDetectString = Find<TContentGetDetectString>("ContentGetDetectString");
    }

    bool Loaded() const
    {
        return SetDefaultParams && GetValueW && GetValue && GetSupportedField && GetDetectString;
    }
    const std::string& Error() const { return LoadError; }

    TContentSetDefaultParams* SetDefaultParams = nullptr;
    TContentGetValueW* GetValueW = nullptr;
    TContentGetValue* GetValue = nullptr;
    TContentGetSupportedField* GetSupportedField = nullptr;
    TContentGetDetectString* GetDetectString = nullptr;

private:
    template <typename F>
    F* Find(const char* name)
    {
        F* f = reinterpret_cast<F*>(Library->Symbol(name));
        if (f == nullptr)
            LoadError += std::string("missing export ") + name + "; ";
        return f;
    }

    std::string LoadError;
    std::unique_ptr<Platform::TPluginLibrary> Library;
};

// The built picmeta.wdx, loaded once for the whole test program and set up
// as a host sets it up: ContentSetDefaultParams right after loading.
inline TPluginHost& BuiltPlugin()
{
    static TPluginHost* host = [] {
        auto* h = new TPluginHost(PICMETA_PLUGIN_PATH);  // stays loaded, as in a host
        if (h->Loaded()) {
            alignas(8) unsigned char params[64] = {};  // the host's parameter block, never read
            h->SetDefaultParams(reinterpret_cast<ContentDefaultParamStruct*>(params));
        }
        return h;
    }();
    return *host;
}

inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TTempDir {
public:
    TTempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/picmeta-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        Root = pattern;
    }
    ~TTempDir()
    {
        // Folders a test made unreadable must be opened again to be removed.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 Root, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec))
                ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(Root.c_str(), 0700);
        std::filesystem::remove_all(Root, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Root; }
    std::string operator/(const std::string& name) const { return Root + "/" + name; }

    // Writes bytes to name (replacing its contents in place, so a hard link
    // to it sees them too) and returns the full path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = *this / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path);
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::string Root;
};

// Open file descriptors of this process.
inline int OpenDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A folder holding a compiled locale whose decimal separator is a comma,
// for use through LOCPATH; empty when this system cannot compile one.
inline const std::string& CommaLocaleFolder()
{
    static TTempDir folder;
    static const std::string path = [] {
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / kCommaLocale) + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());  // warnings give a non-zero status
        std::error_code ec;
        return std::filesystem::exists(folder / kCommaLocale + "/LC_NUMERIC", ec) ? folder.Path() : std::string();
    }();
    return path;
}

}  // namespace TestSupport
