// The analysis of summary/ over the plain directory reader that the tests
// keep as the optimised reader's oracle (tests/support/plainreader.h): the
// same analysis code as the library's but where the analysis asks more of a
// reader that has it, the DNG main-image selection and each tag looked up
// when asked, which the plain reader does as they are defined. Comparing
// the two records compares the readers, their walks, stored entries, bounds
// and stream positions, and the analysis's own ways of taking SubIFDs
// offsets and of looking tags up ahead.
#pragma once

#include "summary/picmeta.h"
#include "tiffdata/stream.h"

namespace TestSupport {

// As Summary::AnalyzeImage, over the plain reader.
bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info);

}  // namespace TestSupport
