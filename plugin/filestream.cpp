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
        BufferStart = Pos;
        BufferLength = File.ReadAt(Pos, Buffer.data(), std::min(kBufferSize, FileSize - Pos));
    }
    const int64_t got = std::clamp<int64_t>(BufferStart + BufferLength - Pos, 0, count);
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
