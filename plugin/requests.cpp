#include "plugin/requests.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>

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

// The length of the host's zero-terminated name, four units a step. A unit
// is read only once the unit before it is known not to be the terminator,
// which bounds both loops: the name ends at it.
size_t NameLengthByUnits(const char16_t* name)
{
    size_t n = 0;
    while (name[n] != 0 && name[n + 1] != 0 && name[n + 2] != 0 && name[n + 3] != 0)
        n += 4;
    while (name[n] != 0)
        ++n;
    return n;
}

// The length of the host's name, measured on a request that is no hit;
// Double Commander passes full paths, often of a hundred units and more.
// With SSE2, eight units are looked at a time, in 16-byte blocks that begin
// at 16-byte boundaries: a block that holds a unit of the name lies within
// the memory page of that unit, so that reading it cannot fault, though it
// takes in bytes before the name or after its end, which are not looked at
// (the C library measures its texts so). The address and thread sanitizers
// would take those bytes for reads outside the name, or of another thread's
// memory, and leave this function alone (docs/design.md, "Blocks of the
// host's name").
__attribute__((no_sanitize("address", "thread"))) size_t NameLength(const char16_t* name)
{
#if defined(__SSE2__)
    const auto address = reinterpret_cast<uintptr_t>(name);
    if (address % sizeof(char16_t) == 0) {
        const uintptr_t offset = address % 16;
        const auto* block = reinterpret_cast<const __m128i*>(address - offset);
        const __m128i zero = _mm_setzero_si128();
        // Two bits a unit, for its two bytes; those of units before the name
        // are dropped.
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero)));
        found = found >> offset << offset;
        while (found == 0) {
            ++block;
            found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero)));
        }
        const uintptr_t end = reinterpret_cast<uintptr_t>(block) + static_cast<unsigned>(std::countr_zero(found));
        return (end - address) / sizeof(char16_t);
    }
#endif
    return NameLengthByUnits(name);
}

// The answer once the cache holds the named file, where valid.
[[gnu::always_inline]] inline int32_t Written(const TLastInfo& cache, bool valid, int32_t fieldIndex,
                                             void* fieldValue, int32_t maxlen)
{
    if (!valid)
        return ft_fieldempty;
    // Asked only now, on purpose: an index outside the catalogue still opens,
    // analyses and caches the file as a valid one would, so what a request
    // leaves in the cache depends on the file name alone.
    if (static_cast<uint32_t>(fieldIndex) >= kFieldCount)
        return ft_fieldempty;
    return WriteFieldValue(cache.Info, fieldIndex, fieldValue, maxlen);
}

// A name that gets the long-path prefix: its prefixed copy is the name
// from here on, which the cache may hold. Apart, so that the other requests
// make no room for it.
[[gnu::noinline]] int32_t AnswerPrefixed(std::u16string_view fileName, int32_t fieldIndex, void* fieldValue,
                                         int32_t maxlen)
{
    const bool valid = EnsureInfo(ExtendLongPath(std::u16string(fileName)));
    return Written(LastInfo(), valid, fieldIndex, fieldValue, maxlen);
}

}  // namespace

int32_t GetValue(const char16_t* fileName, int32_t fieldIndex, void* fieldValue, int32_t maxlen) noexcept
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
        // The request for the cached file, the usual one, compares the
        // host's name with the cached one and is done with it, but for the
        // existence test, which is how a file that has gone or changed since
        // answers empty or afresh. A cached name that got the long-path
        // prefix is no host's name as it came: it is compared in its form.
        TLastInfo& cache = LastInfo();
        const bool comparable = cache.FileName().size() <= kLongPathLimit || !Platform::AppliesLongPathPrefix();
        if (comparable && cache.HoldsHostName(fileName))
            return Written(cache, EnsureCachedInfo(cache), fieldIndex, fieldValue, maxlen);
        const std::u16string_view name(fileName, NameLength(fileName));
        if (name.size() > kLongPathLimit && Platform::AppliesLongPathPrefix())
            return AnswerPrefixed(name, fieldIndex, fieldValue, maxlen);
        // Another file: the cached name was compared as it is, or has the
        // prefix that this shorter name does not. The file is opened at
        // once; the name is copied only when the cache stores it.
        return Written(cache, AnalyseAfresh(name), fieldIndex, fieldValue, maxlen);
    } catch (...) {
        return ft_fieldempty;
    }
}

}  // namespace Plugin
