// Open addressing over a table whose capacity is a power of two, shared by
// the tables of 64-bit keys that a reader keeps (the loop check's key set,
// the directory header index): where a key lives, found in bounded steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TiffData {

// The key's first slot in a table of capacity slots (a power of two).
inline size_t HomeSlot(uint64_t key, size_t capacity)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
}

// The slot that holds the key, or the empty one where it would go, or
// slots.size() when there is neither. keyOf(slot) gives a slot's key, 0 for
// an empty one. A table kept at most three quarters full has an empty slot
// within one round of any; the probe stops after that round all the same.
template <typename TSlot, typename TKeyOf>
size_t ProbeSlot(const std::vector<TSlot>& slots, uint64_t key, TKeyOf keyOf)
{
    const size_t mask = slots.size() - 1;
    size_t i = HomeSlot(key, slots.size());
    for (size_t probes = 0; probes < slots.size(); ++probes, i = (i + 1) & mask) {
        const uint64_t held = keyOf(slots[i]);
        if (held == key || held == 0)
            return i;
    }
    return slots.size();
}

// Puts slot, whose key is key, where ProbeSlot finds room for it: false
// when the key is there already, or the table is full.
template <typename TSlot, typename TKeyOf>
bool PlaceSlot(std::vector<TSlot>& slots, uint64_t key, const TSlot& slot, TKeyOf keyOf)
{
    const size_t i = ProbeSlot(slots, key, keyOf);
    if (i == slots.size() || keyOf(slots[i]) != 0)
        return false;
    slots[i] = slot;
    return true;
}

// Puts every slot of from that holds a key into to, an empty table of
// room enough, which a table's growth then swaps in for from.
template <typename TSlot, typename TKeyOf>
void MoveSlots(const std::vector<TSlot>& from, std::vector<TSlot>& to, TKeyOf keyOf)
{
    for (const TSlot& slot : from) {
        if (const uint64_t key = keyOf(slot); key != 0)
            PlaceSlot(to, key, slot, keyOf);
    }
}

}  // namespace TiffData
