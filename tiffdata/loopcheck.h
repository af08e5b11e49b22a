// The loop check of a directory walk: tells, element by element, whether
// an element of a sequence repeats an earlier one, in bounded memory
// whatever the sequence (see docs/design.md, "The loop check").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiffdata/probing.h"
#include "tiffdata/workcounter.h"

namespace TiffData {

// Directory offsets (for empty directories, the positions they were read
// at) that one walk's loop check keeps at most. It keeps them only where a
// chain falls back and cannot be followed again from its offsets alone
// (streams over 4 GiB, runs of empty directories where seeks fail); a walk
// that would need more ends there, as at a loop.
inline constexpr int32_t kMaxRememberedOffsets = 65536;

// The keys that a loop check keeps in a set before it turns to the cycle
// search, where the search can be used: a walk whose keys fall back after
// more elements than these searches the cycle from its first element.
inline constexpr int32_t kKeysBeforeSearch = 384;

// A loop check's key table and the one it grows into, kept from one walk
// to the next.
struct TKeySlots {
    std::vector<uint64_t> Table;
    std::vector<uint64_t> Spare;
};

// An exact set of 64-bit keys with open addressing, kept in storage that
// the reader owns and reuses from one walk to the next.
class TOffsetSet {
public:
    // The table starts small whatever an earlier walk grew it to, so that
    // clearing it costs what this walk stores; assign and swap keep the
    // vectors' storage, so no walk allocates again.
    explicit TOffsetSet(TKeySlots& slots) : Slots(slots.Table), Spare(slots.Spare) { Slots.assign(kFirstSlots, 0); }
    TOffsetSet(const TOffsetSet&) = delete;
    TOffsetSet& operator=(const TOffsetSet&) = delete;

    size_t Count() const { return Keys + (HasZero ? 1 : 0); }

    bool Contains(uint64_t key) const
    {
        if (key == 0)
            return HasZero;
        const size_t i = SlotOf(Slots, key);
        return i < Slots.size() && Slots[i] == key;
    }

    // True when the key was absent and has been added.
    bool Insert(uint64_t key)
    {
        if (key == 0) {
            const bool added = !HasZero;
            HasZero = true;
            return added;
        }
        if ((Keys + 1) * 4 > Slots.size() * 3)
            Grow();
        if (!Place(Slots, key))
            return false;
        ++Keys;
        return true;
    }

private:
    static constexpr size_t kFirstSlots = 32;

    static uint64_t KeyOf(uint64_t held) { return held; }
    static size_t SlotOf(const std::vector<uint64_t>& slots, uint64_t key) { return ProbeSlot(slots, key, KeyOf); }
    // False when the key is there already (or, never, the table is full).
    static bool Place(std::vector<uint64_t>& slots, uint64_t key) { return PlaceSlot(slots, key, key, KeyOf); }

    void Grow()
    {
        const size_t size = Slots.size() * 2;
        if (Spare.capacity() < size)
            std::vector<uint64_t>().swap(Spare);  // freed before the larger one is allocated
        Spare.assign(size, 0);
        MoveSlots(Slots, Spare, KeyOf);
        Slots.swap(Spare);
    }

    std::vector<uint64_t>& Slots;
    std::vector<uint64_t>& Spare;
    size_t Keys = 0;
    bool HasZero = false;
};

// What a successor function of a sequence reports.
enum class TNext { Element, End, Unknown };

// The index (counted from 1) of the first element of a sequence that
// repeats an earlier one, found with Brent's cycle search in constant memory
// by computing elements again; 0 when the sequence ends without a repeat,
// -1 when a successor could not be computed from its element alone. Each
// successor call takes a step of work first. A call that cannot be made for
// want of steps, or that ends or fails, in either phase, ends the search
// with the answer of a sequence that ends there or cannot be computed: the
// walk it serves then stops at its own next step, which finds no steps (or
// no budget) left either, and never hears of a repeat that is not there.
template <typename Succ>
int64_t FirstRepeatIndex(uint64_t first, Succ succ, TWorkCounter& work)
{
    TNext next = TNext::Element;
    const auto advance = [&](uint64_t& element) {
        next = work.Take() ? succ(element, element) : TNext::End;
        return next == TNext::Element;
    };
    const auto noRepeat = [&]() -> int64_t { return next == TNext::End ? 0 : -1; };

    uint64_t tortoise = first;
    uint64_t hare = first;
    int64_t power = 1;
    int64_t lambda = 1;
    if (!advance(hare))
        return noRepeat();
    while (tortoise != hare) {
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        if (!advance(hare))
            return noRepeat();
        ++lambda;
    }
    // The cycle is lambda long; mu elements lead into it.
    tortoise = first;
    hare = first;
    for (int64_t i = 0; i < lambda; ++i) {
        if (!advance(hare))
            return noRepeat();
    }
    int64_t mu = 0;
    while (tortoise != hare) {
        if (!advance(tortoise) || !advance(hare))
            return noRepeat();
        ++mu;
    }
    return 1 + mu + lambda;
}

// Tells, element by element, whether an element of a walk's sequence repeats
// an earlier one: nothing stored while the keys rise, a small set after,
// the cycle search once it is full, and at most kMaxStoredKeys keys where
// the search cannot be used (docs/design.md, "The loop check").
template <typename Replay, typename Succ>
class TRepeatCheck {
public:
    // replay(set, n) inserts the keys of elements 1 to n; succ is the
    // sequence's successor function, over elements that repeat exactly
    // where their keys do wherever it can compute them. The cycle search
    // takes its steps from work.
    TRepeatCheck(TKeySlots& slots, bool searchable, Replay replay, Succ succ, TWorkCounter& work)
        : Slots(slots), Searchable(searchable), ReplayKeys(replay), Successor(succ), Work(work)
    {
    }

    // Starts with every key stored: for a sequence that cannot be computed again.
    void StoreAll() { Set.emplace(Slots); }

    // The next element, with its key; true when the key was met before.
    bool Repeats(uint64_t key, uint64_t element)
    {
        ++Index;
        if (Index == 1)
            First = element;
        if (!Set && !Searched) {
            if (Index == 1 || key > Last) {
                Last = key;
                return false;
            }
            if (static_cast<size_t>(Index - 1) <= kStoredKeys || !Searchable) {
                if (!StoreEarlier())
                    return true;
            } else {
                Search();
                if (Overflowed)
                    return true;
            }
        }
        if (Set) {
            if (Set->Contains(key))
                return true;
            if (Set->Count() < kStoredKeys || !Searchable) {
                if (Set->Count() >= kMaxStoredKeys)
                    return true;
                Set->Insert(key);
                return false;
            }
            Set.reset();
            Search();
            if (Overflowed)
                return true;
            if (Set)
                return !Set->Insert(key);
        }
        return Overflowed || Index == RepeatIndex;
    }

private:
    static constexpr auto kMaxStoredKeys = static_cast<size_t>(kMaxRememberedOffsets);
    static constexpr auto kStoredKeys = static_cast<size_t>(kKeysBeforeSearch);

    // Stores the keys of the elements before the current one; false when
    // they are more than may be stored.
    bool StoreEarlier()
    {
        if (static_cast<size_t>(Index - 1) > kMaxStoredKeys) {
            Overflowed = true;
            return false;
        }
        Set.emplace(Slots);
        ReplayKeys(*Set, Index - 1);
        return true;
    }

    void Search()
    {
        Searched = true;
        RepeatIndex = FirstRepeatIndex(First, Successor, Work);
        if (RepeatIndex < 0) {
            // Not computable from the elements alone: store them all after all.
            Searchable = false;
            StoreEarlier();
        }
    }

    TKeySlots& Slots;
    bool Searchable;
    Replay ReplayKeys;
    Succ Successor;
    TWorkCounter& Work;
    std::optional<TOffsetSet> Set;
    bool Searched = false;
    bool Overflowed = false;
    int64_t Index = 0;
    int64_t RepeatIndex = 0;
    uint64_t First = 0;
    uint64_t Last = 0;
};

}  // namespace TiffData
