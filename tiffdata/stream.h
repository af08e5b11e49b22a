// The seekable byte stream that the analysis reads through. Two kinds exist:
// a memory stream (tests, fuzzing) and a file stream (plugin/), and the
// directory reader cannot tell them apart.
#pragma once

#include <cstdint>
#include <span>

namespace TiffData {

enum class TSeekOrigin { Begin, Current, End };

class TByteStream {
public:
    virtual ~TByteStream() = default;

    // Reads up to count bytes at the current position and returns how many
    // were delivered: 0 at or after the end or when the source fails, never
    // an error. Bytes beyond those delivered are left untouched.
    virtual int64_t Read(void* buffer, int64_t count) = 0;

    // Moves to a position counted from origin and returns it. A position
    // beyond the end is allowed; one before the start fails with -1 and
    // leaves the position unchanged.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    virtual int64_t Position() const = 0;

    // The stream's size; the position is left unchanged.
    virtual int64_t Size() = 0;

    // True once a stream with a ceiling on what it reads from its source
    // nears it: the reader's walks and lookups then stop as ones that ran
    // out of steps, and the reads left serve the values of what they loaded.
    bool NearCeiling() const { return *NearCeilingFlag(); }
    // Where that answer is kept, for the reader's work counter to look at
    // on every step without a call; a stream without a ceiling never nears
    // one.
    virtual const bool* NearCeilingFlag() const
    {
        static constexpr bool kNever = false;
        return &kNever;
    }
};

// Works out the target of a seek; -1 when it lies before the start or
// cannot be represented.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin);

// A stream over bytes that the caller keeps alive.
class TMemoryStream final : public TByteStream {
public:
    explicit TMemoryStream(std::span<const uint8_t> bytes) : Bytes(bytes) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return static_cast<int64_t>(Bytes.size()); }

private:
    std::span<const uint8_t> Bytes;
    int64_t Pos = 0;
};

}  // namespace TiffData
