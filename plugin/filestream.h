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
    // The file is not owned and must stay open while the stream is used.
    explicit TFileStream(const Platform::TFile& file) : File(file), FileSize(file.SizeAtOpen()) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override;
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return FileSize; }

    static constexpr int64_t kBufferSize = 16384;
    static constexpr int64_t kJumpWindow = 4096;

private:
    const Platform::TFile& File;
    int64_t FileSize;
    int64_t Pos = 0;
    // Not zeroed: only bytes that a read has just delivered are copied out
    // of it, and zeroing it took as long as the rest of a small file's work.
    std::array<uint8_t, kBufferSize> Buffer;
    int64_t BufferStart = 0;
    int64_t BufferLength = 0;
};

}  // namespace Plugin
