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

}  // namespace TiffData
