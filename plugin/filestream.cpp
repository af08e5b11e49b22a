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
        // values, often) come in with the same read. A read just before the
        // window fills the whole buffer around it, half before and half
        // after, so that a chain that runs backward (whose directories are
        // each read from the front) costs one system read per half buffer.
        const int64_t end = BufferStart + BufferLength;
        const bool onward = BufferLength == 0 || (Pos >= end && Pos - end < kBufferSize);
        const bool backward = BufferLength != 0 && Pos < BufferStart && BufferStart - Pos < kBufferSize;
        const int64_t window = onward || backward ? kBufferSize : std::max(kJumpWindow, count);
        const int64_t first = backward ? Pos - window / 2 : Pos;
        BufferStart = std::max<int64_t>(0, std::min(first, FileSize - window));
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
