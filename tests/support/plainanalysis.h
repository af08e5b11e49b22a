// The analysis of summary/ over the plain directory reader that the tests
// keep as the optimised reader's oracle (tests/support/plainreader.h):
// the same analysis code as the library's, so that comparing the two records
// compares the readers, their walks, stored entries, bounds and stream
// positions, through everything the analysis asks of them.
#pragma once

#include "summary/picmeta.h"
#include "tiffdata/stream.h"

namespace TestSupport {

// As Summary::AnalyzeImage, over the plain reader.
bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info);

}  // namespace TestSupport
