// The host's side for tests: loads a built content plugin as a file manager
// does (dlopen, LoadLibraryW), through the picmeta command's host, and keeps
// crafted files in a temporary folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/contentplugin.h"
#include "tests/support/systemfiles.h"
#include "command/contenthost.h"

namespace TestSupport {

// ContentGetValueW called with a UTF-16 name of the tests, whatever the
// system's wide character type is.
class TGetValueW {
public:
    TGetValueW() = default;
    explicit TGetValueW(TContentGetValueW* function) : Function(function) {}
    explicit operator bool() const { return Function != nullptr; }
    int32_t operator()(const char16_t* name, int32_t field, int32_t unit, void* value, int32_t maxlen,
                       int32_t flags) const
    {
        return Function(reinterpret_cast<const TPluginWideChar*>(name), field, unit, value, maxlen, flags);
    }

private:
    TContentGetValueW* Function = nullptr;
};

// The five exports of one plugin library, loaded and looked up by the
// command's host.
class TPluginHost {
public:
    // Loads the library at path; Error() says why when it cannot.
    explicit TPluginHost(const std::string& path) : Plugin(Command::TLoadedPlugin::Load(path, LoadError))
    {
        if (!Plugin)
            return;
        const Command::TExports& exports = Plugin->Exports();
        SetDefaultParams = exports.SetDefaultParams;
        GetValueW = TGetValueW(exports.GetValueW);
        GetValue = exports.GetValue;
        GetSupportedField = exports.GetSupportedField;
        GetDetectString = exports.GetDetectString;
        for (const std::string& name : Plugin->Missing())
            LoadError += "missing export " + name + "; ";
    }

    bool Loaded() const { return Plugin && Plugin->Missing().empty(); }
    const std::string& Error() const { return LoadError; }

    TContentSetDefaultParams* SetDefaultParams = nullptr;
    TGetValueW GetValueW;
    TContentGetValue* GetValue = nullptr;
    TContentGetSupportedField* GetSupportedField = nullptr;
    TContentGetDetectString* GetDetectString = nullptr;

private:
    std::string LoadError;
    std::unique_ptr<Command::TLoadedPlugin> Plugin;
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

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end. Names are UTF-8; "/" in the relative names
// given to it stands for the system's separator.
class TTempDir {
public:
    TTempDir()
    {
        namespace fs = std::filesystem;
        const fs::path base = fs::temp_directory_path();  // TMPDIR, TEMP
        std::random_device random;
        for (int attempt = 0; attempt < 100 && Root.empty(); ++attempt) {
            const fs::path candidate = base / ("picmeta-test-" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                Root = Utf8Of(candidate);
        }
        if (Root.empty())
            throw std::runtime_error("cannot create a temporary folder");
    }
    ~TTempDir()
    {
        namespace fs = std::filesystem;
        // Folders a test made unreadable must be opened again to be removed.
        std::error_code ec;
        const fs::path root = PathOf(Root);
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Root; }
    std::string operator/(const std::string& name) const { return Root + kSeparator + NativeName(name); }

    // Writes bytes to name (replacing its contents in place, so a hard link
    // to it sees them too) and returns the full path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = *this / name;
        std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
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

}  // namespace TestSupport
