#include "plugin/cache.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "plugin/filestream.h"
#include "summary/analysis.h"

namespace Plugin {

// One pass over the host's name, which ends at its first zero unit, against
// the cached name, which has no zero unit and kNamePadding zero units before
// and after it: the names are equal where the first unit that differs or
// ends the cached name ends both. With SSE2, eight units a step, the host's
// in 16-byte blocks that begin at 16-byte boundaries: a block that holds a
// unit of the name lies within that unit's memory page, so reading it cannot
// fault, though it takes in bytes before the name or after its terminator
// (left out by the masks). The address and thread sanitizers would take
// those for reads outside the name, or of another thread's memory, and
// leave these functions alone (docs/design.md, "Blocks of the host's name").
#if defined(__SSE2__)
namespace {

// The units of the host's block at name + at that equal the cached name's.
[[gnu::always_inline]] __attribute__((no_sanitize("address", "thread"))) inline __m128i SameUnits(
    const char16_t* name, const char16_t* cached, ptrdiff_t at)
{
    return _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(name + at)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(cached + at)));
}

// Two bits a unit, set where the unit's lane is.
[[gnu::always_inline]] inline unsigned Bits(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

}  // namespace
#endif

__attribute__((no_sanitize("address", "thread"))) bool TLastInfo::HoldsHostName(const char16_t* name) const
{
    const char16_t* cached = PaddedName.data() + kNamePadding;
    const auto length = static_cast<ptrdiff_t>(PaddedName.size() - 2 * kNamePadding);
#if defined(__SSE2__)
    const auto address = reinterpret_cast<uintptr_t>(name);
    if (address % sizeof(char16_t) == 0) {
        // i counts units from the name's start; the first block begins up
        // to seven before it, where the cached name's padding lies.
        const auto offset = static_cast<unsigned>(address % 16);
        ptrdiff_t i = -static_cast<ptrdiff_t>(offset / sizeof(char16_t));
        // Two bits a unit; those of the units before the name do not count.
        const unsigned first = (0xFFFFu << offset) & 0xFFFFu;
        if (i + 8 <= length) {
            if ((Bits(SameUnits(name, cached, i)) & first) != first)
                return false;
            i += 8;
            // Blocks wholly within the cached name, four or one at a time:
            // only whether they are equal matters. Each block begins with a
            // unit of the host's name (or its terminator), as the blocks
            // before it were equal; four are taken at once only where they
            // cross no 4 KiB boundary, so that they lie in the page of that
            // first unit (pages are multiples of 4 KiB), however soon the
            // name ends; past such a boundary the rest go one at a time.
            const auto unitsToBoundary = static_cast<ptrdiff_t>(
                (4096 - (address + sizeof(char16_t) * static_cast<uintptr_t>(i)) % 4096) / sizeof(char16_t));
            const ptrdiff_t groupsEnd = std::min(length, i + unitsToBoundary);
            for (; i + 32 <= groupsEnd; i += 32) {
                const __m128i low = _mm_and_si128(SameUnits(name, cached, i), SameUnits(name, cached, i + 8));
                const __m128i high = _mm_and_si128(SameUnits(name, cached, i + 16), SameUnits(name, cached, i + 24));
                if (Bits(_mm_and_si128(low, high)) != 0xFFFF)
                    return false;
            }
            for (; i + 8 <= length; i += 8) {
                if (Bits(SameUnits(name, cached, i)) != 0xFFFF)
                    return false;
            }
        }
        // The block where the cached name ends (its terminator, at length,
        // lies in it).
        const unsigned lanes = i < 0 ? first : 0xFFFFu;
        const unsigned equal = Bits(SameUnits(name, cached, i));
        const unsigned ends = Bits(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cached + i)),
                                                   _mm_setzero_si128())) & lanes;
        const unsigned stops = ((equal ^ 0xFFFFu) & lanes) | ends;
        return ((equal >> std::countr_zero(stops)) & 1) != 0;
    }
#endif
    // The cached name's terminator, at length, ends the loop at the latest.
    for (ptrdiff_t i = 0; i <= length; ++i) {
        if (name[i] != cached[i])
            return false;
        if (name[i] == 0)
            return i == length;
    }
    return false;
}

bool AnalyseCachedAfresh()
{
    // A copy: the analysis empties the cache before it stores the name again.
    const std::u16string name(LastInfo().FileName());
    return AnalyseAfresh(name);
}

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
        cache.SetFileName(name);
    } catch (...) {
        cache.Reset();
        throw;
    }
    cache.Identity = file.Identity();
    return result;
}

}  // namespace Plugin
