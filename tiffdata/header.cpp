/*
 * Turns the start of a stream into a THeader, settling the byte order first because each later
 * field is swapped by it.
 */
#include "tiffdata/header.h"

#include "tiffdata/byteorder.h"

namespace TiffData {

namespace {

constexpr uint16_t kMarkII = 0x4949;
constexpr uint16_t kMarkMM = 0x4D4D;
constexpr uint16_t kCr2Mark = 0x5243;  // "CR", read in the file's byte order

}  // namespace

THeader ReadHeader(TByteStream& stream)
{
    uint8_t bytes[8] = {};
    stream.Read(bytes, 8);
    THeader header;
    // Both marks are two equal bytes, so they compare correctly before the byte order is known.
    const uint16_t mark = LoadLE16(bytes);
    if (mark != kMarkII && mark != kMarkMM)
        return header;
    header.Tiff = true;
    header.LittleEndian = mark == kMarkII;
    const bool doSwap = !header.LittleEndian;
    header.Version = LoadLE16(bytes + 2);
    header.At4 = LoadLE32(bytes + 4);
    Swap16InPlaceIf(header.Version, doSwap);
    Swap32InPlaceIf(header.At4, doSwap);
    header.BigTiff = header.Version == 43;
    header.FirstOffset = header.At4;
    if (header.At4 != 8) {
        stream.Seek(8, TSeekOrigin::Begin);
        header.Cr2 = ReadU16(stream, doSwap) == kCr2Mark;
    }
    if (header.BigTiff) {
        // A big-endian BigTIFF holds 00 08 00 00 in bytes 4 to 7, so At4 is 0x80000 and the CR2
        // read has already moved the stream to 10.
        stream.Seek(8, TSeekOrigin::Begin);
        header.FirstOffset = static_cast<int64_t>(ReadU64(stream, doSwap));
    }
    return header;
}

}  // namespace TiffData
