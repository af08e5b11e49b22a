// The plugin that the benchmark measures, loaded through the command's host
// and set up as a host sets it up before its first request.
#pragma once

#include <memory>
#include <string>

#include "command/contenthost.h"

namespace Bench {

// nullptr and the reason when the library cannot be loaded or lacks the two
// exports that the measurements call.
inline std::unique_ptr<Command::TLoadedPlugin> LoadMeasuredPlugin(const std::string& path, std::string& errorMessage)
{
    auto plugin = Command::TLoadedPlugin::Load(path, errorMessage);
    if (!plugin)
        return nullptr;
    const Command::TExports& exports = plugin->Exports();
    if (exports.GetValueW == nullptr || exports.SetDefaultParams == nullptr) {
        errorMessage = path + " lacks the content plugin exports";
        return nullptr;
    }
    exports.SetDefaultParams(nullptr);
    return plugin;
}

}  // namespace Bench
