#include "plugin/requests.h"

#include "platform/platform.h"
#include "plugin/cache.h"
#include "plugin/catalogue.h"
#include "plugin/fieldvalues.h"
#include "plugin/longpath.h"

namespace Plugin {

namespace {

class TValueLockHold {
public:
    TValueLockHold() { Platform::EnterValueLock(); }
    ~TValueLockHold() { Platform::LeaveValueLock(); }
    TValueLockHold(const TValueLockHold&) = delete;
    TValueLockHold& operator=(const TValueLockHold&) = delete;
};

}  // namespace

int32_t GetValueCore(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen)
{
    // The name is copied only where it gets the long-path prefix, or
    // when a miss stores it in the cache.
    std::u16string extended;
    std::u16string_view name = fileName;
    if (Platform::AppliesLongPathPrefix()) {
        extended = ExtendLongPath(std::u16string(fileName));
        name = extended;
    }
    // The existence test is made on every request, a hit too: it is how a
    // file that has gone since the last request answers empty. The cached
    // file's requests share its name in the system's form; another name is
    // converted once, here, for its existence test and its opening.
    const TLastInfo& cache = LastInfo();
    if (cache.Holds(name)) {
        if (!Platform::FileExists(cache.SystemName) || !cache.Info.Valid)
            return ft_fieldempty;
    } else {
        const Platform::TSystemName systemName(name);
        if (!Platform::FileExists(systemName) || !EnsureInfo(name, systemName))
            return ft_fieldempty;
    }
    // Asked only now, on purpose: an index outside the catalogue still opens,
    // analyses and caches the file as a valid one would, so what a request
    // leaves in the cache depends on the file name alone.
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_fieldempty;
    return WriteFieldValue(cache.Info, fieldIndex, fieldValue, maxlen);
}

int32_t GetValue(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen) noexcept
{
    // The one place where a failure becomes the host's answer: memory that
    // cannot be had anywhere in the request (a long name, the cache's copy
    // of it, the stream, a text) gives an empty field. The lock is released
    // on the way out.
    try {
        const TValueLockHold hold;
        return GetValueCore(fileName, fieldIndex, fieldValue, maxlen);
    } catch (...) {
        return ft_fieldempty;
    }
}

}  // namespace Plugin
