#include "tests/support/integermap.h"

#include <cstddef>

namespace TiffData {

TIEIntegerMap::TIEIntegerMap(int32_t bucketCount) : Buckets(static_cast<std::size_t>(bucketCount), nullptr) {}

TIEIntegerMap::~TIEIntegerMap() { Clear(); }

int32_t TIEIntegerMap::BucketIndex(int32_t key) const
{
    // Truncating remainder in 64 bits, so that the most negative key cannot overflow.
    const int64_t divisor = static_cast<int64_t>(Buckets.size()) - 1;
    const int64_t r = static_cast<int64_t>(key) % divisor;
    return static_cast<int32_t>(r < 0 ? -r : r);
}

bool TIEIntegerMap::Insert(int32_t key)
{
    TIEIntegerMapItem* item = nullptr;
    return Insert(key, item);
}

bool TIEIntegerMap::Insert(int32_t key, TIEIntegerMapItem*& item)
{
    TIEIntegerMapItem*& head = Buckets[static_cast<std::size_t>(BucketIndex(key))];
    for (TIEIntegerMapItem* p = head; p != nullptr; p = p->Next) {
        if (p->Key == key) {
            item = p;
            return false;
        }
    }
    item = new TIEIntegerMapItem{key, head};
    head = item;
    ++ItemCount;
    return true;
}

void TIEIntegerMap::Clear()
{
    for (TIEIntegerMapItem*& head : Buckets) {
        while (head != nullptr) {
            TIEIntegerMapItem* next = head->Next;
            delete head;
            head = next;
        }
    }
    ItemCount = 0;
}

}  // namespace TiffData
