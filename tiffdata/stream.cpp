/*
 * Works out seek targets apart from any stream, and serves reads from memory: Seek may leave the
 * position past the end, and Read copes with that when it comes.
 */
#include "tiffdata/stream.h"

#include <algorithm>
#include <cstring>

namespace TiffData {

int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::Current)
        base = position;
    else if (origin == TSeekOrigin::End)
        base = size;
    int64_t target = 0;
    // With size 100, End and -100 give 0, while -101 gives -1.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    return target;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const auto size = static_cast<int64_t>(Bytes.size());
    // Past the end, size - Pos would be negative and become a huge memcpy length.
    if (count <= 0 || Pos >= size)
        return 0;
    const int64_t n = std::min(count, size - Pos);
    std::memcpy(buffer, Bytes.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t target = SeekTarget(Pos, Size(), offset, origin);
    if (target >= 0)
        Pos = target;
    return target;
}

}  // namespace TiffData
