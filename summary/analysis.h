// The image analysis: fills a summary record from a file's header and its
// image file directories (the analysis itself: analysis_impl.h).
#pragma once

#include "summary/picmeta.h"
#include "tiffdata/stream.h"

namespace Summary {

// The stream is positioned at the start of the file. The result equals
// info.Valid. Throws nothing but std::bad_alloc, which says nothing about
// the file: the caller then keeps nothing of the record.
bool AnalyzeImage(TiffData::TByteStream& stream, TPicmeta& info);

// Nearest integer, a tie going to the even neighbour, whatever the
// floating-point rounding mode of the thread.
double RoundHalfEven(double x);

}  // namespace Summary
