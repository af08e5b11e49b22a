// The count and next-offset fields of the directories that one reader's
// walks have read, by the stream position each was read at: a directory met
// again (by a cycle search, a replay, the walk of another SubIFDs value, a
// walk made again) is answered from here instead of the stream. A field's
// bytes depend only on where they are read, so what it gives is what
// reading it again would give, the position it leaves included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tiffdata/probing.h"

namespace TiffData {

class THeaderIndex {
public:
    enum class TField : uint64_t { Count = 0, Next = 1 };
    struct TKnown {
        uint64_t Value = 0;
        int64_t Length = 0;  // the bytes its read delivered, 0 to 8
    };

    // The field read before at position: true, and known filled, when it
    // is kept here.
    bool Find(int64_t position, TField field, TKnown& known) const
    {
        if (Slots.empty() || !Indexable(position))
            return false;
        const size_t i = ProbeSlot(Slots, Key(position, field), KeyOf);
        if (i == Slots.size() || Slots[i].Tagged == 0)
            return false;
        known = {Slots[i].Value, static_cast<int64_t>(Slots[i].Tagged & kLengthMask)};
        return true;
    }

    // The first kUnindexed fields that a reader reads are neither looked
    // for nor kept, so that the walks of an ordinary file, a directory or a
    // few, cost next to nothing more and allocate nothing: while Keeping()
    // is false the reader calls Pass() for a field instead of Find and Add.
    bool Keeping() const { return Unindexed >= kUnindexed; }
    void Pass() { ++Unindexed; }
    // Keeps every field from now on: for the tests that compare readers on
    // files too small to fill the fields not kept.
    void KeepAll() { Unindexed = kUnindexed; }

    // Remembers a field just read at position; past kMaxFields none are
    // kept, and the table grows by doubling, a few allocations at the most.
    void Add(int64_t position, TField field, TKnown known)
    {
        if (!Indexable(position) || Fields >= kMaxFields)
            return;
        if ((Fields + 1) * 4 > Slots.size() * 3)
            Grow();
        const uint64_t key = Key(position, field);
        if (PlaceSlot(Slots, key, TSlot{key << kLengthBits | static_cast<uint64_t>(known.Length), known.Value}, KeyOf))
            ++Fields;
    }

    static constexpr int32_t kUnindexed = 64;
    // The fields of 12,288 directories, in a table of 512 KiB at the most.
    static constexpr size_t kMaxFields = 24576;

private:
    struct TSlot {
        uint64_t Tagged = 0;  // the key, then the length in the low bits; 0: empty
        uint64_t Value = 0;
    };
    static constexpr int kLengthBits = 4;
    static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;
    static constexpr size_t kFirstSlots = 1024;
    static constexpr size_t kMaxSlots = 32768;

    // Positions from 2^58 on are not kept, so that a key and its length fit
    // in 64 bits; they are read from the stream each time.
    static bool Indexable(int64_t position) { return position >= 0 && position < (int64_t{1} << 58); }
    // Never 0, the mark of an empty slot.
    static uint64_t Key(int64_t position, TField field)
    {
        return ((static_cast<uint64_t>(position) << 1) | static_cast<uint64_t>(field)) + 1;
    }
    static uint64_t KeyOf(const TSlot& slot) { return slot.Tagged >> kLengthBits; }

    void Grow()
    {
        const size_t size = Slots.empty() ? kFirstSlots : std::min(Slots.size() * 2, kMaxSlots);
        if (size == Slots.size())
            return;
        std::vector<TSlot> larger(size);
        MoveSlots(Slots, larger, KeyOf);
        Slots.swap(larger);
    }

    int32_t Unindexed = 0;
    size_t Fields = 0;
    std::vector<TSlot> Slots;
};

}  // namespace TiffData
