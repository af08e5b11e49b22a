// The loop check of the directory walks on its own: a sequence given by a
// successor function, each element its own key, as a chain of directory
// offsets is. A repeat is found at the element that repeats, a long
// sequence without one is never cut short, and a sequence that cannot be
// computed again ends once it would have to remember more than the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tiffdata/loopcheck.h"

namespace {

using TiffData::TKeySlots;
using TiffData::TNext;
using TiffData::TOffsetSet;

// The sequence as a list: element k is values[k], and its successor the
// one after its first place in the list; the last one has none.
struct TSequence {
    explicit TSequence(const std::vector<uint64_t>& values) : Values(values)
    {
        for (size_t k = 0; k < values.size(); ++k)
            FirstPlace.emplace(values[k], k);
    }

    TNext Successor(uint64_t element, uint64_t& next) const
    {
        const auto found = FirstPlace.find(element);
        if (found == FirstPlace.end() || found->second + 1 >= Values.size())
            return TNext::End;
        next = Values[found->second + 1];
        return TNext::Element;
    }

    const std::vector<uint64_t>& Values;
    std::unordered_map<uint64_t, size_t> FirstPlace;
};

// Feeds the elements to a check, each element its own key; the index
// (from 1) of the first one that the check calls a repeat, or 0.
int64_t FirstReported(const std::vector<uint64_t>& values, bool searchable)
{
    // Elements are distinct up to their first repeat, so a repeat's
    // successor is the one its first occurrence had.
    const TSequence sequence(values);
    const auto succ = [&sequence](uint64_t element, uint64_t& next) { return sequence.Successor(element, next); };
    const auto replay = [&values](TOffsetSet& keys, int64_t n) {
        for (int64_t k = 0; k < n; ++k)
            keys.Insert(values[static_cast<size_t>(k)]);
    };
    TKeySlots slots;
    TiffData::TRepeatCheck check(slots, searchable, replay, succ);
    for (size_t k = 0; k < values.size(); ++k) {
        if (check.Repeats(values[k], values[k]))
            return static_cast<int64_t>(k) + 1;
    }
    return 0;
}

// Keys that rise, then fall back to an earlier one: element 3001 is 1500.
std::vector<uint64_t> RiseThenBack(uint64_t rising, uint64_t back)
{
    std::vector<uint64_t> values;
    for (uint64_t v = 1; v <= rising; ++v)
        values.push_back(v * 16);
    values.push_back(back * 16);
    return values;
}

// Distinct keys in an order that keeps falling back: 2, 1, 4, 3, 6, 5, ...
std::vector<uint64_t> ZigZag(uint64_t count)
{
    std::vector<uint64_t> values;
    for (uint64_t v = 0; v < count; ++v)
        values.push_back(((v ^ 1) + 1) * 8);
    return values;
}

TEST(LoopCheck, ARepeatIsFoundWhereItComes)
{
    for (const bool searchable : {true, false}) {
        // After a rising run: nothing stored until the fall.
        EXPECT_EQ(FirstReported(RiseThenBack(3000, 1500), searchable), 3001) << searchable;
        EXPECT_EQ(FirstReported(RiseThenBack(10, 1), searchable), 11) << searchable;
        // A repeat after keys that kept falling back, beyond the small set
        // the searchable check keeps before it searches for the cycle.
        std::vector<uint64_t> values = ZigZag(5000);
        values.push_back(values[1234]);
        EXPECT_EQ(FirstReported(values, searchable), 5001) << searchable;
        // The element repeats itself at once.
        EXPECT_EQ(FirstReported({64, 64}, searchable), 2) << searchable;
        // Key 0 is a key like the others.
        EXPECT_EQ(FirstReported({0, 8, 0}, searchable), 3) << searchable;
    }
}

TEST(LoopCheck, ALongSequenceWithoutARepeatIsNeverCutShort)
{
    // Rising keys need no memory at all; falling ones are searched (or,
    // where they cannot be computed again, kept) up to the limit.
    std::vector<uint64_t> rising;
    for (uint64_t v = 1; v <= 200000; ++v)
        rising.push_back(v * 16);
    EXPECT_EQ(FirstReported(rising, false), 0);
    EXPECT_EQ(FirstReported(ZigZag(20000), true), 0);
    EXPECT_EQ(FirstReported(ZigZag(static_cast<uint64_t>(TiffData::kMaxRememberedOffsets)), false), 0);
}

TEST(LoopCheck, ASequenceThatCannotBeComputedAgainEndsAtTheKeyLimit)
{
    // Without the cycle search every key is remembered, and one past the
    // limit cannot be: the walk ends there, as at a repeat.
    const auto limit = static_cast<uint64_t>(TiffData::kMaxRememberedOffsets);
    const int64_t reported = FirstReported(ZigZag(limit + 10), false);
    EXPECT_GT(reported, static_cast<int64_t>(limit));
    EXPECT_LE(reported, static_cast<int64_t>(limit) + 2);
    // The searchable check needs no memory for it: it finds no repeat.
    EXPECT_EQ(FirstReported(ZigZag(limit + 10), true), 0);
}

}  // namespace
