// What the resource tests compare before and after many requests besides
// the open handles (systemfiles.h): the heap bytes this process has in use.
// Header-only, one branch per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(_WIN32) || defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PICMETA_TEST_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PICMETA_TEST_SANITIZED_HEAP 1
#endif
#endif

#if defined(PICMETA_TEST_SANITIZED_HEAP)
// From the sanitizers' run-time (gcc ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace TestSupport {

// Bytes of heap blocks in use, by the allocator's own count; nothing when
// this system's allocator does not say.
inline std::optional<int64_t> HeapBytesInUse()
{
#if defined(PICMETA_TEST_SANITIZED_HEAP)
    // A sanitizer's allocator replaces the system's, which then knows nothing.
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
    _HEAPINFO info{};
    info._pentry = nullptr;
    int64_t used = 0;
    int status = _HEAPOK;
    while ((status = _heapwalk(&info)) == _HEAPOK) {
        if (info._useflag == _USEDENTRY)
            used += static_cast<int64_t>(info._size);
    }
    if (status != _HEAPEND)
        return std::nullopt;
    return used;
#elif defined(__GLIBC__)
    return static_cast<int64_t>(::mallinfo2().uordblks);
#else
    return std::nullopt;
#endif
}

}  // namespace TestSupport
