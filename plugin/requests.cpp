#include "plugin/requests.h"

#include "platform/platform.h"
#include "plugin/cache.h"
#include "plugin/catalogue.h"
#include "plugin/fieldvalues.h"
#include "plugin/longpath.h"

namespace Plugin {

namespace {

// The value lock for as long as the object lives, where the lock exists.
class TValueLockHold {
public:
    TValueLockHold() : Held(Platform::EnterValueLock()) {}
    ~TValueLockHold()
    {
        if (Held)
            Platform::LeaveValueLock();
    }
    TValueLockHold(const TValueLockHold&) = delete;
    TValueLockHold& operator=(const TValueLockHold&) = delete;

    const bool Held;
};

// GetValueCore once the name has its final form. Made part of the request
// itself, as GetValueCore is: a hit then makes no call of its own but to the
// lock, the existence test and the value's writer.
[[gnu::always_inline]] inline int32_t Answer(std::u16string_view name, int32_t fieldIndex, void* fieldValue, int32_t maxlen)
{
    // A hit makes the existence test, which is how a file that has gone or
    // changed since the last request answers empty or afresh; a miss opens
    // the file at once.
    if (!EnsureInfo(name))
        return ft_fieldempty;
    const TLastInfo& cache = LastInfo();
    // Asked only now, on purpose: an index outside the catalogue still opens,
    // analyses and caches the file as a valid one would, so what a request
    // leaves in the cache depends on the file name alone.
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_fieldempty;
    return WriteFieldValue(cache.Info, fieldIndex, fieldValue, maxlen);
}

// A name that gets the long-path prefix: its prefixed copy is the name
// from here on. Apart, so that the other requests make no room for it.
[[gnu::noinline]] int32_t AnswerPrefixed(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue,
                                         int32_t maxlen)
{
    return Answer(ExtendLongPath(std::u16string(fileName)), fieldIndex, fieldValue, maxlen);
}

// One request with the value lock held. A failed allocation passes to the
// caller as std::bad_alloc.
[[gnu::always_inline]] inline int32_t GetValueCore(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue,
                                                   int32_t maxlen)
{
    // The name is copied only where it gets the long-path prefix, or when a
    // miss stores it in the cache.
    if (fileName.size() > kLongPathLimit && Platform::AppliesLongPathPrefix())
        return AnswerPrefixed(fileName, fieldIndex, fieldValue, maxlen);
    return Answer(fileName, fieldIndex, fieldValue, maxlen);
}

}  // namespace

int32_t GetValue(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen) noexcept
{
    // The one place where a failure becomes the host's answer: memory that
    // cannot be had anywhere in the request (a long name, the cache's copy
    // of it, the stream, a text) gives an empty field, and so does a value
    // lock that the system could not create. The lock is released on the
    // way out.
    try {
        const TValueLockHold hold;
        if (!hold.Held)
            return ft_fieldempty;
        return GetValueCore(fileName, fieldIndex, fieldValue, maxlen);
    } catch (...) {
        return ft_fieldempty;
    }
}

}  // namespace Plugin
