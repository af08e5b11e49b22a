// The seekable byte stream over an open file. It reads the file in pages
// that it keeps for the rest of the analysis, so that a whole small file, or
// many directories of a long chain, come in with one system read, and bytes
// read again (a walk made twice, a cycle search over a chain just walked)
// cost no system read while their page is kept. What one stream may read
// from the system is capped by constants, whatever the file's size says.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "tiffdata/stream.h"

namespace Plugin {

class TFileStream : public TiffData::TByteStream {
public:
    static constexpr int64_t kPageSize = 4096;
    // Pages kept: 256 KiB. They are replaced in the order they were read.
    static constexpr int32_t kPages = 64;
    // The first read brings this many pages at once (a small file whole);
    // a read that goes on from (or just before) the pages read last brings
    // one page more than the read before, up to this many, so that a chain
    // laid out one directory after another (or backward) comes in with few
    // reads. A read after a jump brings the page the bytes are in.
    static constexpr int32_t kRunPages = 4;

    // The ceiling on one stream's system reads, in calls and in bytes. Past
    // either, the stream reads nothing more from the system: it delivers
    // what its pages hold, and of other bytes nothing, as a source that
    // fails. The walks stop before, kReserve short of it (NearCeiling), so
    // that the values of what they loaded still come in. So one analysis costs at
    // most 4,096 system reads and 16 MiB, whatever the file: about 10 ms
    // from the system's cache here, 90 ms under Wine, whose reads cost more.
    // A chain of directories each in a page of its own is counted whole up
    // to about 3,800 of them; one laid out a directory after another, up to
    // the analysis's steps (TWorkCounter::kLimit).
    static constexpr int64_t kMaxSystemReads = 4096;
    static constexpr int64_t kMaxSystemBytes = int64_t{16} << 20;
    static constexpr int64_t kReserveReads = kMaxSystemReads / 16;
    static constexpr int64_t kReserveBytes = kMaxSystemBytes / 16;

    // Storage for the pages, which its owner may keep from one stream to the
    // next, so that opening a file allocates nothing.
    using TBuffer = std::array<uint8_t, static_cast<size_t>(kPages * kPageSize)>;

    // The file and the buffer are not owned and must outlive the stream.
    TFileStream(const Platform::TFile& file, TBuffer& buffer) : File(file), FileSize(file.SizeAtOpen()), Buffer(buffer)
    {
    }
    ~TFileStream() override = default;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override;
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return FileSize; }

    // The system reads made so far, and the bytes they delivered.
    int64_t SystemReads() const { return Reads; }
    int64_t SystemBytes() const { return BytesRead; }
    // Whether the ceiling was reached: no more system reads are made.
    bool Exhausted() const { return Spent; }
    // Within the reserve of either ceiling the walks take no more steps.
    const bool* NearCeilingFlag() const override { return &Near; }

protected:
    // One system read of up to count bytes at offset: what it delivered,
    // which may be less than asked. A test stream delivers less on purpose.
    virtual int64_t SystemRead(int64_t offset, uint8_t* buffer, int64_t count)
    {
        return File.ReadAt(offset, buffer, count);
    }

private:
    // Left unset until a read fills it: only the slots below Used are ever
    // looked at, so that a stream costs nothing before its first read.
    struct TSlot {
        int64_t Page;    // the file's page held, or -1
        int64_t Length;  // its bytes that were read, from its start
    };

    // The slot that holds page, or -1.
    int32_t Find(int64_t page);
    // Makes the slot of page hold its bytes up to end (counted from the
    // page's start) where the file has them; the slot, or -1 when nothing
    // could be read.
    int32_t Ensure(int64_t page, int64_t end);
    // Makes slots of the pages that the first read brought.
    void KeepFirstRun();
    // Reads pages from first on, count of them, into fresh slots.
    int32_t ReadPages(int64_t first, int32_t count);
    // One system read within the ceiling.
    int64_t Fetch(int64_t offset, uint8_t* buffer, int64_t count)
    {
        if (Reads >= kMaxSystemReads || BytesRead >= kMaxSystemBytes) {
            Spent = true;
            return 0;
        }
        count = std::min(count, kMaxSystemBytes - BytesRead);
        ++Reads;
        const int64_t got = std::clamp<int64_t>(SystemRead(offset, buffer, count), 0, count);
        BytesRead += got;
        Near = Reads >= kMaxSystemReads - kReserveReads || BytesRead >= kMaxSystemBytes - kReserveBytes;
        return got;
    }
    uint8_t* SlotBytes(int32_t slot) { return Buffer.data() + static_cast<size_t>(slot) * kPageSize; }

    const Platform::TFile& File;
    int64_t FileSize;
    int64_t Pos = 0;
    // Only bytes that a read of this stream has delivered are copied out of
    // the buffer, whatever an earlier stream left there.
    TBuffer& Buffer;
    std::array<TSlot, kPages> Slots;
    int32_t Used = 0;         // the slots filled so far
    int32_t NextSlot = 0;     // where the next pages read go
    int32_t LastSlot = -1;    // the slot that Find found last
    // The bytes of the file that the last read came from, [WindowStart,
    // WindowEnd), at WindowBytes in the buffer.
    int64_t WindowStart = 0;
    int64_t WindowEnd = 0;
    const uint8_t* WindowBytes = nullptr;
    // The pages that the last system read of pages brought, [RunFirst, RunEnd).
    int64_t RunFirst = -1;
    int64_t RunEnd = -1;
    int32_t Streak = 0;  // reads in a row that went on from the run before
    int64_t Reads = 0;
    int64_t BytesRead = 0;
    bool Spent = false;
    bool FirstRunPending = false;  // the first read's pages are in the window, not yet in slots
    bool Near = false;  // within the reserve of either ceiling
};

}  // namespace Plugin
