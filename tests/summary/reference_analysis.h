// The plain image analysis, kept as the oracle for the optimised analysis in
// summary/analysis.h: the code that came before it, unchanged but for its
// names, running over the plain directory reader of
// tests/support/reference_ifdreader.h. It reads all the SubIFDs offsets of a
// DNG into a vector before it loads any sub-directory. The differential
// tests hold the optimised analysis to exactly its records.
#pragma once

#include <cstdint>

#include "summary/picmeta.h"
#include "tests/support/reference_ifdreader.h"
#include "tiffdata/stream.h"

namespace SummaryReference {

inline constexpr uint16_t kMarkII = 0x4949;
inline constexpr uint16_t kMarkMM = 0x4D4D;

struct TVariant {
    bool IsDng = false;
    bool IsHdPhoto = false;
};

// The stream is positioned at the start of the file. Never throws; the
// result equals Info.Valid.
bool AnalyzeImage(TiffData::TByteStream& Stream, Summary::TPicmeta& Info);

// mark: the first two bytes of the file as a little-endian number.
TVariant DetectVariant(uint16_t mark, const TiffDataReference::TReferenceIFDReader& reader);

// Nearest integer, a tie going to the even neighbour, whatever the
// floating-point rounding mode of the thread.
double RoundHalfEven(double x);

}  // namespace SummaryReference
