// Counting the work of one analysis in units that no slower or busier
// machine changes: what the directory reader takes from its stream, and
// bounds on such counts linear in a file's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "tiffdata/stream.h"
#include "tiffdata/workcounter.h"

namespace TestSupport {

// Thrown by a counting stream asked for more operations than it allows.
struct TRunawayStream {};

// Passes every call to another stream and counts the reads, the bytes they
// deliver and the seeks. Each directory a walk reads, each run of entries
// that a lookup takes from the stream and each value read out of line is at
// least one read, so the reads bound the reader's steps too. A read or seek
// past maxOperations of them in all says so on stderr and throws
// TRunawayStream, so that a loop that would not end fails its test instead
// of hanging it (where the seek is a destructor's, the program ends there).
class TCountingStream final : public TiffData::TByteStream {
public:
    explicit TCountingStream(TiffData::TByteStream& inner, int64_t maxOperations = INT64_MAX)
        : Inner(inner), MaxOperations(maxOperations)
    {
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        Count();
        const int64_t got = Inner.Read(buffer, count);
        ++Reads;
        BytesRead += got;
        return got;
    }
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override
    {
        Count();
        ++Seeks;
        return Inner.Seek(offset, origin);
    }
    int64_t Position() const override { return Inner.Position(); }
    int64_t Size() override { return Inner.Size(); }
    const bool* NearCeilingFlag() const override { return Inner.NearCeilingFlag(); }

    int64_t Reads = 0;
    int64_t BytesRead = 0;
    int64_t Seeks = 0;
    // Set once an operation past the limit was refused.
    bool RanAway = false;

private:
    void Count()
    {
        if (Reads + Seeks >= MaxOperations) {
            RanAway = true;
            std::fprintf(stderr, "TCountingStream: more than %lld reads and seeks, a loop that does not end\n",
                         static_cast<long long>(MaxOperations));
            throw TRunawayStream{};
        }
    }

    TiffData::TByteStream& Inner;
    int64_t MaxOperations;
};

// At most PerByte × size + Constant, for a file of size bytes.
struct TLinearBound {
    int64_t PerByte = 0;
    int64_t Constant = 0;

    int64_t For(int64_t size) const { return PerByte * size + Constant; }
};

// What the analyses of the crafted files are measured to ask of their
// stream, a bound tighter than kAnalysisOperations for small files. Reads
// (and seeks): the walks of the main chain read each directory a few times
// (a directory takes 6 bytes at the least), and the steps into a DNG's
// sub-directories, each a few reads, are limited to 65,536. Bytes: such a
// step takes at most 64 entries, 1,280 bytes of BigTIFF, so those steps take
// at most 80 MiB; the main walks take a few times the file.
inline constexpr TLinearBound kAnalysisReads{4, 256 << 10};
inline constexpr TLinearBound kAnalysisBytes{640, 96 << 20};

// What one analysis may ask of its stream whatever the file, from the
// bound on its work: at most TWorkCounter::kLimit steps, each of which
// makes at most 4 reads and 4 seeks, and 256 of each besides (the header,
// the values of the record's tags): a constant.
inline constexpr TLinearBound kAnalysisOperations{0, 4 * TiffData::TWorkCounter::kLimit + 256};

inline std::ostream& operator<<(std::ostream& out, const TLinearBound& bound)
{
    return out << bound.PerByte << " x size + " << bound.Constant;
}

}  // namespace TestSupport
