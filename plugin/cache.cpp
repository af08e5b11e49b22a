#include "plugin/cache.h"

#include <memory>
#include <string>

#include "platform/platform.h"
#include "plugin/filestream.h"
#include "summary/analysis.h"

namespace Plugin {

bool AnalyseAfresh(std::u16string_view name)
{
    TLastInfo& cache = LastInfo();
    const Platform::TSystemName systemName(name);
    // Why the system refused the file matters to nobody here: the host's
    // answer is an empty field, whatever the reason.
    Platform::TSystemError openFailure = 0;
    Platform::TFile file = Platform::OpenForReading(systemName, openFailure);
    if (!file.IsOpen())
        return false;
    // The read buffer is the cache's, made on the first miss and kept.
    if (!cache.ReadBuffer)
        cache.ReadBuffer = std::make_unique<TFileStream::TBuffer>();
    TFileStream stream(file, *cache.ReadBuffer);
    // The name is kept only once the analysis has ended: an allocation
    // failure passes to the request, which answers an empty field, and
    // leaves no file's record cached, so that the next request analyses the
    // file afresh (docs/design.md, "A failed allocation").
    cache.Reset();
    const bool result = Summary::AnalyzeImage(stream, cache.Info);
    // Should either copy fail, no name is cached: a half-kept name (the
    // system's form of this file beside an empty one) would answer a
    // request for an empty name with this file's values.
    try {
        cache.SystemName = systemName;
        cache.FileName = name;
    } catch (...) {
        cache.Reset();
        throw;
    }
    cache.Identity = file.Identity();
    return result;
}

}  // namespace Plugin
