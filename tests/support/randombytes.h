// Deterministic random numbers and byte helpers for the generated-input tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tiffbuilder.h"

namespace TestSupport {

// splitmix64: the same numbers from a seed on every platform and library,
// which the standard distributions do not promise.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : State(seed) {}

    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n > 0.
    uint64_t Below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * n) >> 64); }
    int64_t Between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo + 1))); }
    int Int(int lo, int hi) { return static_cast<int>(Between(lo, hi)); }
    bool Percent(int p) { return Below(100) < static_cast<uint64_t>(p); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) { return v[Below(v.size())]; }

private:
    uint64_t State;
};

// Writes a number of width bytes at a position, in either byte order; bytes
// beyond the end are dropped.
inline void Put(TBytes& bytes, uint64_t at, uint64_t value, int width, bool bigEndian)
{
    for (int k = 0; k < width; ++k) {
        const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
        if (at + static_cast<uint64_t>(k) < bytes.size())
            bytes[at + static_cast<uint64_t>(k)] = static_cast<uint8_t>(value >> shift);
    }
}

// Reads it back; bytes beyond the end read as 0.
inline uint64_t Get(const TBytes& bytes, uint64_t at, int width, bool bigEndian)
{
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) {
        const uint64_t b = at + static_cast<uint64_t>(k) < bytes.size() ? bytes[at + static_cast<uint64_t>(k)] : 0;
        v |= b << (bigEndian ? 8 * (width - 1 - k) : 8 * k);
    }
    return v;
}

inline std::string Hex(const TBytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace TestSupport
