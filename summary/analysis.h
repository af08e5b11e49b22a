// The image analysis: fills a summary record from a file's header and its
// image file directories.
#pragma once

#include <cstdint>

#include "summary/picmeta.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"

namespace Summary {

inline constexpr uint16_t kMarkII = 0x4949;
inline constexpr uint16_t kMarkMM = 0x4D4D;

struct TVariant {
    bool IsDng = false;
    bool IsHdPhoto = false;
};

// The stream is positioned at the start of the file. Never throws; the
// result equals Info.Valid.
bool AnalyzeImage(TiffData::TByteStream& Stream, TPicmeta& Info);

// mark: the first two bytes of the file as a little-endian number.
TVariant DetectVariant(uint16_t mark, const TiffData::TIETIFFIFDReader& reader);

// Nearest integer, a tie going to the even neighbour, whatever the
// floating-point rounding mode of the thread.
double RoundHalfEven(double x);

}  // namespace Summary
