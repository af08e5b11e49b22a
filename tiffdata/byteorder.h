// Byte order and TIFF field types. Numbers are built from bytes with shifts;
// the decision to swap is always the caller's (true exactly for "MM" files).
#pragma once

#include <cstdint>

#include "tiffdata/stream.h"

namespace TiffData {

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p)
{
    return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
// Byte by byte written out, which the compiler makes one store.
inline void StoreLE64(uint8_t* p, uint64_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    p[4] = static_cast<uint8_t>(v >> 32);
    p[5] = static_cast<uint8_t>(v >> 40);
    p[6] = static_cast<uint8_t>(v >> 48);
    p[7] = static_cast<uint8_t>(v >> 56);
}

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline int32_t Swap32(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
inline uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

// Reverses each of n consecutive 32-bit words in place; n <= 0 changes nothing.
void Swap32Array(uint32_t* words, int32_t n);

inline uint16_t Swap16If(uint16_t v, bool doSwap) { return doSwap ? Swap16(v) : v; }
inline int32_t Swap32If(int32_t v, bool doSwap) { return doSwap ? Swap32(v) : v; }
inline uint64_t Swap64If(uint64_t v, bool doSwap) { return doSwap ? Swap64(v) : v; }

inline void Swap16InPlaceIf(uint16_t& v, bool doSwap) { v = Swap16If(v, doSwap); }
inline void Swap32InPlaceIf(uint32_t& v, bool doSwap)
{
    if (doSwap)
        v = __builtin_bswap32(v);
}

// Typed reads: one stream read of 2, 4 or 8 bytes; bytes not delivered are 0
// (as the low-order bytes of the unswapped number).
uint16_t ReadU16(TByteStream& stream, bool doSwap);
uint32_t ReadU32(TByteStream& stream, bool doSwap);
uint64_t ReadU64(TByteStream& stream, bool doSwap);

// Bytes per value of a TIFF field type; 0 outside 1 to 18.
inline constexpr uint16_t kTypeSizes[18] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
constexpr uint16_t TypeSize(int32_t fieldType)
{
    return fieldType < 1 || fieldType > 18 ? 0 : kTypeSizes[fieldType - 1];
}

}  // namespace TiffData
