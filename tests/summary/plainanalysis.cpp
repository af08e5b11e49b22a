/*
 * Runs the library's analysis template over the reference directory reader, so tests can compare
 * the two readers' records.
 */
#include "tests/summary/plainanalysis.h"

#include "summary/analysis_impl.h"
#include "tests/support/reference_ifdreader.h"

namespace TestSupport {

bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info)
{
    return Summary::AnalyzeImageWith<TiffDataReference::TReferenceIFDReader>(stream, info);
}

}  // namespace TestSupport
