// Deterministic random numbers and byte helpers for the generated-input tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tiffbuilder/tiffbuilder.h"

namespace TestSupport {

using TiffBuilder::TBytes;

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
    uint64_t Below(uint64_t n) { return MulHigh(Next(), n); }
    // The same, as an index into a container of n elements.
    size_t Index(size_t n) { return static_cast<size_t>(Below(n)); }
    int64_t Between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo + 1))); }
    int Int(int lo, int hi) { return static_cast<int>(Between(lo, hi)); }
    bool Percent(int p) { return Below(100) < static_cast<uint64_t>(p); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) { return v[Index(v.size())]; }

private:
    // The high 64 bits of the 128-bit product, in halves where the compiler
    // has no 128-bit integers (32-bit builds): the same result everywhere.
    static uint64_t MulHigh(uint64_t a, uint64_t b)
    {
#if defined(__SIZEOF_INT128__)
        return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
        const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
        const uint64_t lh = aLo * bHi, hl = aHi * bLo;
        const uint64_t middle = ((aLo * bLo) >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
        return aHi * bHi + (lh >> 32) + (hl >> 32) + (middle >> 32);
#endif
    }

    uint64_t State;
};

// One to three flips, overwrites or truncations of the bytes, aimed half of
// the time at the window bytes after one of the directories' offsets; the
// recipe of what was done ("; bit 3 of byte 17 flipped", ...).
template <typename TOffset>
std::string Mutate(TRandom& rnd, TBytes& bytes, const std::vector<TOffset>& dirOffsets, uint64_t window)
{
    std::ostringstream recipe;
    const int steps = rnd.Int(1, 3);
    for (int s = 0; s < steps && !bytes.empty(); ++s) {
        const auto target = [&]() -> uint64_t {
            if (!dirOffsets.empty() && rnd.Percent(50)) {
                const auto at = static_cast<uint64_t>(rnd.Pick(dirOffsets)) + rnd.Below(window);
                if (at < bytes.size())
                    return at;
            }
            return rnd.Below(bytes.size());
        };
        const uint64_t kind = rnd.Below(3);
        const uint64_t at = target();
        switch (kind) {
        case 0: {
            const int bit = rnd.Int(0, 7);
            bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(bytes[static_cast<size_t>(at)] ^ (1u << bit));
            recipe << "; bit " << bit << " of byte " << at << " flipped";
            break;
        }
        case 1: {
            const int n = rnd.Int(1, 8);
            const uint64_t fill = rnd.Below(3);
            for (int k = 0; k < n && at + static_cast<uint64_t>(k) < bytes.size(); ++k) {
                bytes[static_cast<size_t>(at + static_cast<uint64_t>(k))] =
                    fill == 0 ? 0 : fill == 1 ? 0xFF : static_cast<uint8_t>(rnd.Next());
            }
            recipe << "; " << n << " bytes at " << at << " overwritten";
            break;
        }
        default:
            bytes.resize(static_cast<size_t>(at));
            recipe << "; truncated to " << at;
            break;
        }
    }
    return recipe.str();
}

// Writes a number of width bytes at a position, in either byte order; bytes
// beyond the end are dropped.
inline void Put(TBytes& bytes, uint64_t at, uint64_t value, int width, bool bigEndian)
{
    for (int k = 0; k < width; ++k) {
        const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
        if (at + static_cast<uint64_t>(k) < bytes.size())
            bytes[static_cast<size_t>(at + static_cast<uint64_t>(k))] = static_cast<uint8_t>(value >> shift);
    }
}

// Reads it back; bytes beyond the end read as 0.
inline uint64_t Get(const TBytes& bytes, uint64_t at, int width, bool bigEndian)
{
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) {
        const uint64_t i = at + static_cast<uint64_t>(k);
        const uint64_t b = i < bytes.size() ? bytes[static_cast<size_t>(i)] : 0;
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
