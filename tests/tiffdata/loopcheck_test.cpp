// The loop check of the directory walks on its own: a sequence given by a
// successor function, each element its own key, as a chain of directory
// offsets is. A repeat is found at the element that repeats, a long
// sequence without one is never cut short, and a sequence that cannot be
// computed again ends once it would have to remember more than the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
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
    TiffData::TWorkCounter work;
    work.Start(INT64_MAX);
    TiffData::TRepeatCheck check(slots, searchable, replay, succ, work);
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

namespace {

// A sequence of distinct elements, each its own key, whose last element
// either ends it or leads back to element LoopTo (counted from 0).
struct TShape {
    std::string Name;
    std::vector<uint64_t> Values;
    int64_t LoopTo = -1;

    TNext Successor(uint64_t element, uint64_t& next) const
    {
        const int64_t i = IndexOf(element);
        if (i + 1 < static_cast<int64_t>(Values.size())) {
            next = Values[static_cast<size_t>(i + 1)];
            return TNext::Element;
        }
        if (LoopTo < 0)
            return TNext::End;
        next = Values[static_cast<size_t>(LoopTo)];
        return TNext::Element;
    }
    // Elements are k × 8 for k from 1, each met once in Values.
    int64_t IndexOf(uint64_t element) const { return Positions.at(element); }

    std::unordered_map<uint64_t, int64_t> Positions;
};

// Failures name the shape, not its bytes.
void PrintTo(const TShape& shape, std::ostream* out) { *out << shape.Name; }

TShape MakeShape(std::string name, std::vector<uint64_t> values, int64_t loopTo)
{
    TShape s{std::move(name), std::move(values), loopTo, {}};
    for (size_t k = 0; k < s.Values.size(); ++k)
        s.Positions.emplace(s.Values[k], static_cast<int64_t>(k));
    return s;
}

// The plain reference: the index (from 1) of the first element met before,
// following the successor from the first element, or 0 when it ends.
int64_t ReferenceRepeat(const TShape& s)
{
    std::set<uint64_t> seen;
    uint64_t e = s.Values[0];
    for (int64_t index = 1;; ++index) {
        if (!seen.insert(e).second)
            return index;
        if (s.Successor(e, e) != TNext::Element)
            return 0;
    }
}

// Long enough that a falling sequence fills the small set and is searched.
constexpr uint64_t kLength = 600;

std::vector<TShape> Shapes()
{
    std::vector<uint64_t> rising, falling;
    for (uint64_t v = 1; v <= kLength; ++v) {
        rising.push_back(v * 8);
        falling.push_back((kLength + 1 - v) * 8);
    }
    const std::vector<uint64_t> zigzag = ZigZag(kLength);
    const auto last = static_cast<int64_t>(kLength) - 1;
    const auto middle = static_cast<int64_t>(kLength) / 2;
    return {MakeShape("rising", rising, -1),          MakeShape("falling", falling, -1),
            MakeShape("zigzag", zigzag, -1),          MakeShape("rising_back_to_first", rising, 0),
            MakeShape("rising_back_to_middle", rising, middle),
            MakeShape("falling_back_to_first", falling, 0),
            MakeShape("falling_back_to_middle", falling, middle),
            MakeShape("falling_back_to_last", falling, last),
            MakeShape("zigzag_back_to_middle", zigzag, middle), MakeShape("zigzag_back_to_last", zigzag, last)};
}

// More successor calls than any search or walk over these shapes needs: a
// caller that goes on past them does not end.
constexpr int64_t kRunaway = 100 * static_cast<int64_t>(kLength);

struct TRunaway {};

class LoopCheckSweep : public ::testing::TestWithParam<TShape> {};

// The cycle search with a successor that stops (ends) or fails (cannot
// compute) after k calls, and with a work counter of k steps, for every k
// up to past what the whole search needs: a search cut short answers that
// the sequence ends or cannot be computed, never a repeat, and makes no
// call after the one that stopped it; one not cut short finds the repeat
// where the plain reference does.
TEST_P(LoopCheckSweep, CycleSearchCutShortAtEveryCall)
{
    const TShape& s = GetParam();
    const int64_t expected = ReferenceRepeat(s);
    int64_t needed = 0;
    {
        TiffData::TWorkCounter work;
        work.Start(INT64_MAX);
        const auto succ = [&](uint64_t e, uint64_t& next) { ++needed; return s.Successor(e, next); };
        ASSERT_EQ(TiffData::FirstRepeatIndex(s.Values[0], succ, work), expected) << s.Name;
    }
    enum class TCut { Stops, Fails, WorkRunsOut };
    for (const TCut cut : {TCut::Stops, TCut::Fails, TCut::WorkRunsOut}) {
        for (int64_t k = 0; k <= needed + 2; ++k) {
            int64_t calls = 0;
            const auto succ = [&](uint64_t e, uint64_t& next) {
                if (++calls > kRunaway)
                    throw TRunaway{};
                if (cut != TCut::WorkRunsOut && calls > k)
                    return cut == TCut::Stops ? TNext::End : TNext::Unknown;
                return s.Successor(e, next);
            };
            TiffData::TWorkCounter work;
            work.Start(cut == TCut::WorkRunsOut ? k : INT64_MAX);
            int64_t found = 0;
            ASSERT_NO_THROW(found = TiffData::FirstRepeatIndex(s.Values[0], succ, work))
                << s.Name << ": the search goes on after its successor stopped, k = " << k;
            if (k >= needed) {
                EXPECT_EQ(found, expected) << s.Name << " k " << k;
                EXPECT_EQ(calls, needed) << s.Name << " k " << k;
            } else {
                EXPECT_EQ(found, cut == TCut::Fails ? -1 : 0) << s.Name << " k " << k;
                EXPECT_EQ(calls, cut == TCut::WorkRunsOut ? k : k + 1) << s.Name << " k " << k;
            }
        }
    }
}

// The check as a walk uses it, fed element by element. Where the walk
// and its cycle search spend one budget of successor calls, as a walk that
// reads its directories does, every budget up to past what the walk needs:
// a repeat is reported only where the reference finds it, and where none
// is reported the walk stopped before it or at it (a search cut short
// there is followed by no further element). Where only the search's
// successor fails after k calls, as where elements cannot be computed
// again, the check stores the keys instead and finds the repeat all the same.
TEST_P(LoopCheckSweep, WalkCutShortAtEveryStep)
{
    const TShape& s = GetParam();
    const int64_t expected = ReferenceRepeat(s);
    const auto replay = [&s](TOffsetSet& keys, int64_t n) {
        uint64_t e = s.Values[0];
        for (int64_t k = 0; k < n; ++k) {
            keys.Insert(e);
            if (s.Successor(e, e) != TNext::Element)
                break;
        }
    };
    // The index reported, 0 when the walk ended without one; walked: the
    // elements the walk reached.
    const auto walk = [&](auto succ, auto advance, int64_t& walked) {
        TKeySlots slots;
        TiffData::TWorkCounter work;
        work.Start(INT64_MAX);
        TiffData::TRepeatCheck check(slots, true, replay, succ, work);
        uint64_t e = s.Values[0];
        for (walked = 1;; ++walked) {
            if (check.Repeats(e, e))
                return walked;
            if (advance(e) != TNext::Element)
                return int64_t{0};
        }
    };

    int64_t needed = 0;
    {
        int64_t walked = 0;
        const auto succ = [&](uint64_t e, uint64_t& next) { ++needed; return s.Successor(e, next); };
        const auto advance = [&](uint64_t& e) { return succ(e, e); };
        ASSERT_EQ(walk(succ, advance, walked), expected) << s.Name;
    }
    for (int64_t budget = 0; budget <= needed + 2; ++budget) {
        int64_t left = budget;
        int64_t calls = 0;
        const auto succ = [&](uint64_t e, uint64_t& next) {
            if (++calls > kRunaway)
                throw TRunaway{};
            if (left == 0)
                return TNext::End;
            --left;
            return s.Successor(e, next);
        };
        const auto advance = [&](uint64_t& e) { return succ(e, e); };
        int64_t walked = 0;
        int64_t reported = 0;
        ASSERT_NO_THROW(reported = walk(succ, advance, walked)) << s.Name << ": no end with budget " << budget;
        if (reported != 0) {
            EXPECT_EQ(reported, expected) << s.Name << " budget " << budget;
        } else if (expected != 0) {
            EXPECT_LE(walked, expected) << s.Name << ": walked past the repeat with budget " << budget;
        }
        if (budget >= needed) {
            EXPECT_EQ(reported, expected) << s.Name << " budget " << budget;
        }
    }
    for (int64_t k = 0; k <= needed + 2; k += 7) {
        int64_t calls = 0;
        const auto succ = [&](uint64_t e, uint64_t& next) {
            if (++calls > kRunaway)
                throw TRunaway{};
            return calls > k ? TNext::Unknown : s.Successor(e, next);
        };
        const auto advance = [&](uint64_t& e) { return s.Successor(e, e); };
        int64_t walked = 0;
        int64_t reported = 0;
        ASSERT_NO_THROW(reported = walk(succ, advance, walked)) << s.Name << ": no end, search failing after " << k;
        EXPECT_EQ(reported, expected) << s.Name << ": search failing after " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoopCheckSweep, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<TShape>& p) { return p.param.Name; });

}  // namespace
