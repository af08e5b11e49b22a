// A fixed-size hash set of 32-bit keys with chained buckets: the loop
// protection of the plain directory reader (plainreader.h), which
// the tests keep as the oracle of the optimised walk. The library's own walk
// does not use it, so it lives here with its only user.
#pragma once

#include <cstdint>
#include <vector>

namespace TiffData {

struct TIntegerMapItem {
    int32_t Key = 0;
    TIntegerMapItem* Next = nullptr;
};

class TIntegerMap {
public:
    // bucketCount must be at least 2.
    explicit TIntegerMap(int32_t bucketCount);
    virtual ~TIntegerMap();
    TIntegerMap(const TIntegerMap&) = delete;
    TIntegerMap& operator=(const TIntegerMap&) = delete;

    // True when the key was absent and has been added.
    bool Insert(int32_t key);
    bool Insert(int32_t key, TIntegerMapItem*& item);
    void Clear();
    int32_t BucketIndex(int32_t key) const;

    int32_t ItemCount = 0;
    std::vector<TIntegerMapItem*> Buckets;
};

}  // namespace TiffData
