// The host's side: loading a plugin library and finding its exports. Used
// by the picmeta command and the tests, never by the plugin itself.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class TPluginLibrary {
public:
    // Loads the library at path; nullptr with a message when it cannot.
    static std::unique_ptr<TPluginLibrary> Load(const std::string& path, std::string& errorMessage);
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // The exported symbol, or nullptr.
    void* Symbol(const char* name) const;

private:
    explicit TPluginLibrary(void* handle) : Handle(handle) {}
    void* Handle;
};

// The folder of the running program.
std::string ExecutableDirectory();

}  // namespace Platform
