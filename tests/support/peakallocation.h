// Counts the bytes that operator new hands out and the calls that ask for
// them, keeps the most bytes that were in use at once while counting is on,
// and can make one of the calls fail. It replaces the global operator new
// and delete, so exactly one source file of a test program includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace TestSupport::PeakAllocation {

inline std::atomic<int64_t> InUse{0};
inline std::atomic<int64_t> Peak{0};
inline std::atomic<int64_t> Allocations{0};
// When set to n > 0, the n-th allocation from then on fails (operator new
// throws std::bad_alloc); 0: none fails.
inline std::atomic<int64_t> FailIn{0};

// Room before each block for its size; a multiple of every fundamental alignment.
inline constexpr size_t kHeader = 16;

inline void Note(int64_t delta)
{
    const int64_t now = InUse.fetch_add(delta) + delta;
    int64_t peak = Peak.load();
    while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
    }
}

inline void* Allocate(size_t size, size_t alignment)
{
    Allocations.fetch_add(1);
    if (FailIn.load() > 0 && FailIn.fetch_sub(1) == 1)
        return nullptr;
    const size_t header = alignment > kHeader ? alignment : kHeader;
    if (size > SIZE_MAX - header)
        return nullptr;
#if defined(_WIN32)
    void* base = alignment > kHeader ? _aligned_malloc(size + header, alignment) : std::malloc(size + header);
#else
    void* base = alignment > kHeader ? std::aligned_alloc(alignment, (size + header + alignment - 1) / alignment * alignment)
                                     : std::malloc(size + header);
#endif
    if (base == nullptr)
        return nullptr;
    auto* p = static_cast<unsigned char*>(base) + header;
    *reinterpret_cast<size_t*>(p - sizeof(size_t)) = size;
    Note(static_cast<int64_t>(size));
    return p;
}

inline void Release(void* p, size_t alignment) noexcept
{
    if (p == nullptr)
        return;
    const size_t header = alignment > kHeader ? alignment : kHeader;
    auto* q = static_cast<unsigned char*>(p);
    Note(-static_cast<int64_t>(*reinterpret_cast<size_t*>(q - sizeof(size_t))));
#if defined(_WIN32)
    if (alignment > kHeader)
        _aligned_free(q - header);
    else
        std::free(q - header);
#else
    std::free(q - header);
#endif
}

inline void* AllocateOrThrow(size_t size, size_t alignment)
{
    void* p = Allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// The most bytes in use at once, above what was in use when it started,
// while fn runs.
template <typename F>
int64_t PeakDuring(F&& fn)
{
    const int64_t start = InUse.load();
    Peak.store(start);
    fn();
    return Peak.load() - start;
}

// What fn allocates: the most bytes in use at once (as PeakDuring) and the
// number of allocations it makes.
struct TAllocation {
    int64_t PeakBytes = 0;
    int64_t Count = 0;
};
template <typename F>
TAllocation During(F&& fn)
{
    const int64_t before = Allocations.load();
    TAllocation result;
    result.PeakBytes = PeakDuring(fn);
    result.Count = Allocations.load() - before;
    return result;
}

}  // namespace TestSupport::PeakAllocation

// The replacements of the global allocation functions.
void* operator new(std::size_t n) { return TestSupport::PeakAllocation::AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return TestSupport::PeakAllocation::AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return TestSupport::PeakAllocation::Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return TestSupport::PeakAllocation::Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a)
{
    return TestSupport::PeakAllocation::AllocateOrThrow(n, static_cast<size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return TestSupport::PeakAllocation::AllocateOrThrow(n, static_cast<size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return TestSupport::PeakAllocation::Allocate(n, static_cast<size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return TestSupport::PeakAllocation::Allocate(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete[](void* p) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete(void* p, std::size_t) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete(void* p, const std::nothrow_t&) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { TestSupport::PeakAllocation::Release(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept
{
    TestSupport::PeakAllocation::Release(p, static_cast<size_t>(a));
}
