// The image analysis: fills a summary record from a file's header and its
// image file directories (the analysis itself: analysis_impl.h).
#pragma once

#include "summary/picmeta.h"
#include "tiffdata/stream.h"

namespace Summary {

// The stream is positioned at the start of the file. Never throws; the
// result equals info.Valid.
bool AnalyzeImage(TiffData::TByteStream& stream, TPicmeta& info);

// Nearest integer, a tie going to the even neighbour, whatever the
// floating-point rounding mode of the thread.
double RoundHalfEven(double x);

}  // namespace Summary
