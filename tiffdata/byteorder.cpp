/*
 * Each typed read makes one stream read into a zeroed buffer, assembles the bytes as little-endian
 * and then swaps if asked, so the host's byte order plays no part.
 */
#include "tiffdata/byteorder.h"

namespace TiffData {

void Swap32Array(uint32_t* words, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        words[k] = __builtin_bswap32(words[k]);
}

uint16_t ReadU16(TByteStream& stream, bool doSwap)
{
    // The zero fill comes before the swap: a lone byte 0x12 gives 0x1200 with doSwap, 0x0012
    // without.
    uint8_t b[2] = {};
    stream.Read(b, 2);
    return Swap16If(LoadLE16(b), doSwap);
}

uint32_t ReadU32(TByteStream& stream, bool doSwap)
{
    uint8_t b[4] = {};
    stream.Read(b, 4);
    return static_cast<uint32_t>(Swap32If(static_cast<int32_t>(LoadLE32(b)), doSwap));
}

uint64_t ReadU64(TByteStream& stream, bool doSwap)
{
    uint8_t b[8] = {};
    stream.Read(b, 8);
    return Swap64If(LoadLE64(b), doSwap);
}

}  // namespace TiffData
