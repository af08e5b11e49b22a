#include "plugin/cache.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/platform.h"
#include "plugin/filestream.h"
#include "summary/analysis.h"

namespace Plugin {

namespace {

class EOpenFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Platform::TFile OpenForReading(std::u16string_view Name)
{
    std::string message;
    Platform::TFile file = Platform::OpenForReading(Name, message);
    if (!file.IsOpen())
        throw EOpenFailure(message);
    return file;
}

}  // namespace

TLastInfo& LastInfo()
{
    static TLastInfo cache;
    return cache;
}

bool EnsureInfo(std::u16string_view Name)
{
    TLastInfo& cache = LastInfo();
    // A hit, the usual case, costs one comparison of the code units.
    if (Name.size() == cache.FileName.size() &&
        std::memcmp(Name.data(), cache.FileName.data(), Name.size() * sizeof(char16_t)) == 0)
        return cache.Info.Valid;
    try {
        Platform::TFile file = OpenForReading(Name);
        auto stream = std::make_unique<TFileStream>(file);
        cache = TLastInfo{};
        cache.FileName = Name;
        bool result = false;
        try {
            result = Summary::AnalyzeImage(*stream, cache.Info);
        } catch (...) {
            result = false;
        }
        // The handle is closed before the stream over it is freed.
        file.Close();
        stream.reset();
        return result;
    } catch (...) {
        return false;
    }
}

}  // namespace Plugin
