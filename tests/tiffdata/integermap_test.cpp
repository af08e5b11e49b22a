// The visited-offset set: a fixed bucket array of chained 32-bit keys.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/integermap.h"

namespace {

using TiffData::TIntegerMap;
using TiffData::TIntegerMapItem;

// The literal buckets below (262142, 8191, 8192) all follow from the divisor 262143, one less than
// this count, so changing it means working them out again.
constexpr int32_t kReaderBuckets = 262144;

TEST(IntegerMap, SecondInsertOfAKeyIsRefused)
{
    TIntegerMap set(kReaderBuckets);
    EXPECT_TRUE(set.Insert(5));
    EXPECT_FALSE(set.Insert(5));
    EXPECT_EQ(set.ItemCount, 1);
}

TEST(IntegerMap, KeyAndItsNegationAreDifferentKeysInOneBucket)
{
    TIntegerMap set(kReaderBuckets);
    // Sharing a bucket is what gives this test its point: the second insert can succeed only if
    // the chain is searched by full signed key, not by magnitude or bucket.
    EXPECT_EQ(set.BucketIndex(5), set.BucketIndex(-5));
    EXPECT_TRUE(set.Insert(5));
    EXPECT_TRUE(set.Insert(-5));
    EXPECT_EQ(set.ItemCount, 2);
    EXPECT_FALSE(set.Insert(-5));
}

TEST(IntegerMap, ZeroIsAnOrdinaryKey)
{
    TIntegerMap set(kReaderBuckets);
    EXPECT_TRUE(set.Insert(0));
    EXPECT_FALSE(set.Insert(0));
}

TEST(IntegerMap, BucketIndexDividesByOneLessThanTheBucketCount)
{
    TIntegerMap set(kReaderBuckets);
    EXPECT_EQ(set.BucketIndex(0), 0);
    EXPECT_EQ(set.BucketIndex(262143), 0);
    // 262142 is the largest possible remainder; one key higher, 262143, wraps to bucket 0.
    EXPECT_EQ(set.BucketIndex(262142), 262142);
    EXPECT_EQ(set.BucketIndex(262144), 1);
    EXPECT_EQ(set.BucketIndex(-262142), 262142);
    EXPECT_EQ(set.BucketIndex(INT32_MAX), 8191);  // 2^31 - 1 = 8192 * 262143 + 8191
    // The magnitude 2^31 does not fit in int32_t, so a plain signed negation would overflow. The
    // expected value is 2^31 - 8192 * 262143 = 8192.
    EXPECT_EQ(set.BucketIndex(INT32_MIN), 8192);
}

TEST(IntegerMap, NoKeyLandsInTheLastBucket)
{
    TIntegerMap set(kReaderBuckets);
    // The range straddles the divisor, so it covers the highest remainders and the wrap back to 0,
    // in both signs.
    for (int32_t key = 262130; key < 262160; ++key) {
        EXPECT_LT(set.BucketIndex(key), 262143);
        EXPECT_LT(set.BucketIndex(-key), 262143);
    }
    EXPECT_TRUE(set.Insert(262143));
    EXPECT_TRUE(set.Insert(-262143));
    EXPECT_EQ(set.Buckets[262143], nullptr);
}

TEST(IntegerMap, MostNegativeKeyGoesIntoBucket8192)
{
    TIntegerMap set(kReaderBuckets);
    EXPECT_TRUE(set.Insert(INT32_MIN));
    ASSERT_NE(set.Buckets[8192], nullptr);
    EXPECT_EQ(set.Buckets[8192]->Key, INT32_MIN);
    EXPECT_FALSE(set.Insert(INT32_MIN));
}

TEST(IntegerMap, NewestItemHeadsItsBucket)
{
    TIntegerMap set(kReaderBuckets);
    // 0, 262143 and -262143 share bucket 0.
    EXPECT_TRUE(set.Insert(0));
    EXPECT_TRUE(set.Insert(262143));
    EXPECT_TRUE(set.Insert(-262143));
    // New items are linked in front, so the chain reads in reverse order of insertion: -262143,
    // 262143, 0.
    const TIntegerMapItem* head = set.Buckets[0];
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Key, -262143);
    ASSERT_NE(head->Next, nullptr);
    EXPECT_EQ(head->Next->Key, 262143);
    ASSERT_NE(head->Next->Next, nullptr);
    EXPECT_EQ(head->Next->Next->Key, 0);
    EXPECT_EQ(head->Next->Next->Next, nullptr);
    // A key deep in the chain is still found.
    EXPECT_FALSE(set.Insert(0));
    EXPECT_EQ(set.ItemCount, 3);
}

TEST(IntegerMap, InsertHandsBackTheItemThatHoldsTheKey)
{
    TIntegerMap set(kReaderBuckets);
    TIntegerMapItem* added = nullptr;
    EXPECT_TRUE(set.Insert(77, added));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Key, 77);
    TIntegerMapItem* found = nullptr;
    EXPECT_FALSE(set.Insert(77, found));
    // A refused insert still sets the out pointer, and to the same item, so the caller reaches the
    // stored entry either way.
    EXPECT_EQ(found, added);
}

TEST(IntegerMap, ClearEmptiesEveryBucket)
{
    TIntegerMap set(kReaderBuckets);
    // The products stay within about 50 million, so none overflows and all 101 keys differ. Each k
    // shares a bucket with -k, so Clear also meets chains longer than one.
    for (int32_t k = -50; k <= 50; ++k)
        set.Insert(k * 1000003);
    EXPECT_EQ(set.ItemCount, 101);
    set.Clear();
    EXPECT_EQ(set.ItemCount, 0);
    for (const TIntegerMapItem* head : set.Buckets)
        ASSERT_EQ(head, nullptr);
    // Clear drops the items but keeps the array at full size, which the insert after it relies on.
    EXPECT_EQ(set.Buckets.size(), static_cast<size_t>(kReaderBuckets));
    EXPECT_TRUE(set.Insert(5));
    EXPECT_EQ(set.ItemCount, 1);
}

TEST(IntegerMap, SmallestBucketCountPutsEveryKeyInBucketZero)
{
    // Two buckets: the divisor is 1, so bucket 1 is never used.
    TIntegerMap set(2);
    // Any magnitude modulo 1 is 0, so all six keys form one chain and only the key comparison
    // tells them apart.
    for (const int32_t k : {0, 1, -1, 12345, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(set.BucketIndex(k), 0);
        EXPECT_TRUE(set.Insert(k));
    }
    EXPECT_EQ(set.ItemCount, 6);
    EXPECT_EQ(set.Buckets[1], nullptr);
}

}  // namespace
