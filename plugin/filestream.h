// The seekable byte stream over an open file, with a read buffer so that a
// whole small file, or many directories of a long chain, come in with one
// system read.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "tiffdata/stream.h"

namespace Plugin {

class TFileStream final : public TiffData::TByteStream {
public:
    static constexpr int64_t kBufferSize = 16384;
    static constexpr int64_t kJumpWindow = 4096;
    // Storage for the read buffer, which its owner may keep from one stream
    // to the next, so that opening a file allocates nothing.
    using TBuffer = std::array<uint8_t, kBufferSize>;

    // The file and the buffer are not owned and must outlive the stream.
    TFileStream(const Platform::TFile& file, TBuffer& buffer) : File(file), FileSize(file.SizeAtOpen()), Buffer(buffer)
    {
    }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override;
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return FileSize; }

private:
    const Platform::TFile& File;
    int64_t FileSize;
    int64_t Pos = 0;
    // Only bytes that a read of this stream has just delivered are copied
    // out of it, whatever an earlier stream left there.
    TBuffer& Buffer;
    int64_t BufferStart = 0;
    int64_t BufferLength = 0;
};

}  // namespace Plugin
