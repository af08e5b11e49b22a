#include "plugin/filestream.h"

#include <algorithm>
#include <cstring>

namespace Plugin {

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // The first read brings a run of pages into the first slots, and the
    // window holds all of it: a small file is then read from the window
    // alone, and its slots are written only if a read goes past it.
    if (Reads == 0 && Pos < FileSize) {
        const int64_t offset = Pos / kPageSize * kPageSize;
        const int64_t got = Fetch(offset, Buffer.data(), std::min(kRunPages * kPageSize, FileSize - offset));
        if (got > 0) {
            WindowStart = offset;
            WindowEnd = offset + got;
            WindowBytes = Buffer.data();
            FirstRunPending = true;
        }
    }
    // Most reads lie in the bytes that the read before came from.
    if (Pos >= WindowStart && count <= WindowEnd - Pos) {
        std::memcpy(out, WindowBytes + (Pos - WindowStart), static_cast<size_t>(count));
        Pos += count;
        return count;
    }
    if (Pos >= FileSize)
        return 0;
    count = std::min(count, FileSize - Pos);
    int64_t done = 0;
    // Page by page: each turn copies bytes or ends the loop.
    while (done < count) {
        const int64_t at = Pos + done;
        const int64_t page = at / kPageSize;
        const int64_t inPage = at - page * kPageSize;
        const int64_t want = std::min(count - done, kPageSize - inPage);
        const int32_t slot = Ensure(page, inPage + want);
        if (slot < 0)
            break;
        const int64_t length = Slots[static_cast<size_t>(slot)].Length;
        WindowStart = page * kPageSize;
        WindowEnd = WindowStart + length;
        WindowBytes = SlotBytes(slot);
        const int64_t have = std::min(length - inPage, want);
        if (have <= 0)
            break;
        std::memcpy(out + done, SlotBytes(slot) + inPage, static_cast<size_t>(have));
        done += have;
        if (have < want)
            break;
    }
    Pos += done;
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TiffData::TSeekOrigin origin)
{
    const int64_t target = TiffData::SeekTarget(Pos, FileSize, offset, origin);
    if (target >= 0)
        Pos = target;
    return target;
}

int32_t TFileStream::Find(int64_t page)
{
    if (LastSlot >= 0 && Slots[static_cast<size_t>(LastSlot)].Page == page)
        return LastSlot;
    for (int32_t k = 0; k < Used; ++k) {
        if (Slots[static_cast<size_t>(k)].Page == page) {
            LastSlot = k;
            return k;
        }
    }
    return -1;
}

void TFileStream::KeepFirstRun()
{
    FirstRunPending = false;
    const int64_t first = WindowStart / kPageSize;
    const int64_t got = WindowEnd - WindowStart;
    const auto count = static_cast<int32_t>(std::min<int64_t>(kRunPages, (FileSize - 1) / kPageSize - first + 1));
    for (int32_t k = 0; k < count; ++k)
        Slots[static_cast<size_t>(k)] = TSlot{first + k, std::clamp<int64_t>(got - k * kPageSize, 0, kPageSize)};
    Used = NextSlot = count;
    RunFirst = first;
    RunEnd = first + count;
    Streak = kRunPages;
}

int32_t TFileStream::Ensure(int64_t page, int64_t end)
{
    if (FirstRunPending)
        KeepFirstRun();
    int32_t slot = Find(page);
    if (slot < 0) {
        // After the first read, and where the reads go on from the pages
        // read last, onward or backward, a run of pages comes in at once;
        // after a jump, the one page.
        const auto cached = [this](int64_t p) { return Find(p) >= 0; };
        const int64_t pages = FileSize / kPageSize + (FileSize % kPageSize != 0 ? 1 : 0);
        int64_t first = page;
        int64_t last = page;
        // A run grows by a page with each read that goes on from the one
        // before, so that a directory across a page's end brings one page
        // more, not a run; the first read's run (Read) counts as a full one.
        const bool onward = page == RunEnd;
        const bool backward = page + 1 == RunFirst;
        Streak = onward || backward ? std::min(Streak + 1, kRunPages) : 1;
        const int64_t run = Streak;
        if (onward) {
            while (last + 1 < pages && last + 1 - first < run && !cached(last + 1))
                ++last;
        } else if (backward) {
            while (first > 0 && last + 1 - first < run && !cached(first - 1))
                --first;
        }
        slot = ReadPages(first, static_cast<int32_t>(last + 1 - first));
        if (slot < 0)
            return -1;
        slot += static_cast<int32_t>(page - first);
        LastSlot = slot;
    }
    // A read that delivered less than the page holds is taken as it came;
    // the rest is read when it is needed. Each turn adds bytes or ends.
    TSlot& s = Slots[static_cast<size_t>(slot)];
    const int64_t pageEnd = std::min(kPageSize, FileSize - page * kPageSize);
    end = std::min(end, pageEnd);
    while (s.Length < end) {
        const int64_t got = Fetch(page * kPageSize + s.Length, SlotBytes(slot) + s.Length, pageEnd - s.Length);
        if (got <= 0)
            break;
        s.Length += got;
    }
    return slot;
}

int32_t TFileStream::ReadPages(int64_t first, int32_t count)
{
    if (NextSlot + count > kPages)
        NextSlot = 0;
    WindowEnd = WindowStart;  // the window may lie in the slots taken now
    const int32_t slot = NextSlot;
    NextSlot += count;
    Used = std::max(Used, NextSlot);
    const int64_t offset = first * kPageSize;
    const int64_t got = Fetch(offset, SlotBytes(slot), std::min(count * kPageSize, FileSize - offset));
    for (int32_t k = 0; k < count; ++k)
        Slots[static_cast<size_t>(slot + k)] =
            got > 0 ? TSlot{first + k, std::clamp<int64_t>(got - k * kPageSize, 0, kPageSize)} : TSlot{-1, 0};
    if (got <= 0)
        return -1;
    WindowStart = offset;
    WindowEnd = offset + got;
    WindowBytes = SlotBytes(slot);
    RunFirst = first;
    RunEnd = first + count;
    return slot;
}

}  // namespace Plugin
