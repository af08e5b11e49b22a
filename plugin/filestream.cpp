#include "plugin/filestream.h"

#include <algorithm>
#include <cstring>

namespace Plugin {

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || Pos >= FileSize)
        return 0;
    count = std::min(count, FileSize - Pos);
    if (count > kBufferSize) {
        const int64_t got = File.ReadAt(Pos, buffer, count);
        Pos += got;
        return got;
    }
    if (Pos < BufferStart || Pos + count > BufferStart + BufferLength) {
        // The first read and a read that goes on past the window fill the
        // whole buffer (a small file, a chain of directories laid out one
        // after another); a jump elsewhere reads a page's worth, about one
        // directory. A window that would run past the end starts earlier
        // instead: the bytes before a directory at the end of a file (its
        // values, often) come in with the same read.
        const int64_t end = BufferStart + BufferLength;
        const bool onward = BufferLength == 0 || (Pos >= end && Pos - end < kBufferSize);
        const int64_t window = onward ? kBufferSize : std::max(kJumpWindow, count);
        BufferStart = std::max<int64_t>(0, std::min(Pos, FileSize - window));
        BufferLength = File.ReadAt(BufferStart, Buffer.data(), std::min(window, FileSize - BufferStart));
    }
    const int64_t got = std::clamp<int64_t>(BufferStart + BufferLength - Pos, 0, count);
    if (got > 0)
        std::memcpy(buffer, Buffer.data() + (Pos - BufferStart), static_cast<size_t>(got));
    Pos += got;
    return got;
}

int64_t TFileStream::Seek(int64_t offset, TiffData::TSeekOrigin origin)
{
    const int64_t target = TiffData::SeekTarget(Pos, FileSize, offset, origin);
    if (target >= 0)
        Pos = target;
    return target;
}

}  // namespace Plugin
