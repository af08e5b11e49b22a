// The TIFF field types and the tags that this system reads or writes, named
// once for the reader, the analysis, the tests, the fuzzers and the tools.
#pragma once

#include <cstdint>

namespace TiffData {

// Field type codes of TIFF 6.0 and BigTIFF, as a directory entry stores them.
// An entry may carry any other 16-bit code; such a code has no name here.
enum class TFieldType : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
    Ifd = 13,
    Long8 = 16,
    SLong8 = 17,
    Ifd8 = 18,
};

// The code of a field type as an entry stores it.
constexpr uint16_t Code(TFieldType type) { return static_cast<uint16_t>(type); }

// Tag numbers, from TIFF 6.0, its DNG extension and HD Photo.
namespace Tag {
inline constexpr uint16_t NewSubfileType = 254;
inline constexpr uint16_t ImageWidth = 256;
inline constexpr uint16_t ImageLength = 257;
inline constexpr uint16_t BitsPerSample = 258;
inline constexpr uint16_t Compression = 259;
inline constexpr uint16_t Photometric = 262;
inline constexpr uint16_t SamplesPerPixel = 277;
inline constexpr uint16_t XResolution = 282;
inline constexpr uint16_t YResolution = 283;
inline constexpr uint16_t ResolutionUnit = 296;
inline constexpr uint16_t SubIFDs = 330;
inline constexpr uint16_t DngVersion = 50706;
inline constexpr uint16_t HdPixelFormat = 48129;
inline constexpr uint16_t HdImageWidth = 48256;
inline constexpr uint16_t HdImageHeight = 48257;
inline constexpr uint16_t HdWidthResolution = 48258;
inline constexpr uint16_t HdHeightResolution = 48259;
inline constexpr uint16_t HdImageOffset = 48320;
inline constexpr uint16_t HdImageByteCount = 48321;
}  // namespace Tag

}  // namespace TiffData
