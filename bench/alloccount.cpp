// The counting allocator: glibc's own functions do the work (its __libc_*
// entry points), these only add up the sizes while counting is on.
#include "bench/alloccount.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Off at program start, so allocations made before BeginCounting go through without being added
// up.
bool Counting = false;
Bench::TAllocCount Count;

// Runs before the glibc call, so a request that then fails is counted too. It must not allocate
// anything itself, or it would come back in through malloc.
inline void Note(size_t size)
{
    if (Counting) {
        Count.Bytes += size;
        ++Count.Calls;
    }
}

}  // namespace

namespace Bench {

void BeginCounting()
{
    Count = {};
    Counting = true;
}

TAllocCount EndCounting()
{
    Counting = false;
    return Count;
}

}  // namespace Bench

#define BENCH_EXPORT __attribute__((visibility("default")))

extern "C" {

BENCH_EXPORT void* malloc(size_t size) noexcept
{
    Note(size);
    return __libc_malloc(size);
}

BENCH_EXPORT void* calloc(size_t count, size_t size) noexcept
{
    // The product serves the tally alone, so 10 items of 8 bytes add 80. glibc gets the two
    // factors and makes its own overflow check on them.
    Note(count * size);
    return __libc_calloc(count, size);
}

BENCH_EXPORT void* realloc(void* p, size_t size) noexcept
{
    // Adds the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    Note(size);
    return __libc_realloc(p, size);
}

BENCH_EXPORT void free(void* p) noexcept { __libc_free(p); }

BENCH_EXPORT void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    Note(size);
    return __libc_memalign(alignment, size);
}

BENCH_EXPORT void* memalign(size_t alignment, size_t size) noexcept
{
    Note(size);
    return __libc_memalign(alignment, size);
}

BENCH_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused. Refused calls are not counted and leave *out alone.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    Note(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0)
        return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
