/*
 * Hashes keys to singly linked chains whose nodes the map owns; Insert searches the chain before
 * adding, and Clear, which the destructor also runs, frees them.
 */
#include "tests/support/integermap.h"

#include <cstddef>

namespace TiffData {

TIntegerMap::TIntegerMap(int32_t bucketCount) : Buckets(static_cast<std::size_t>(bucketCount), nullptr) {}

TIntegerMap::~TIntegerMap() { Clear(); }

int32_t TIntegerMap::BucketIndex(int32_t key) const
{
    // Truncating remainder in 64 bits, so that the most negative key cannot overflow.
    const int64_t divisor = static_cast<int64_t>(Buckets.size()) - 1;
    // With 8 buckets the divisor is 7: key -10 leaves -3, so bucket 3; a single bucket would make
    // the divisor zero.
    const int64_t r = static_cast<int64_t>(key) % divisor;
    return static_cast<int32_t>(r < 0 ? -r : r);
}

bool TIntegerMap::Insert(int32_t key)
{
    TIntegerMapItem* item = nullptr;
    return Insert(key, item);
}

bool TIntegerMap::Insert(int32_t key, TIntegerMapItem*& item)
{
    TIntegerMapItem*& head = Buckets[static_cast<std::size_t>(BucketIndex(key))];
    for (TIntegerMapItem* p = head; p != nullptr; p = p->Next) {
        if (p->Key == key) {
            item = p;
            return false;
        }
    }
    // The new node goes in front and no node moves, so item pointers handed out earlier last until
    // Clear.
    item = new TIntegerMapItem{key, head};
    head = item;
    ++ItemCount;
    return true;
}

void TIntegerMap::Clear()
{
    for (TIntegerMapItem*& head : Buckets) {
        while (head != nullptr) {
            TIntegerMapItem* next = head->Next;
            delete head;
            head = next;
        }
    }
    ItemCount = 0;
}

}  // namespace TiffData
