#include "tests/support/plainanalysis.h"

#include "summary/analysis_impl.h"
#include "tests/support/plainreader.h"

namespace TestSupport {

bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info)
{
    return Summary::AnalyzeImageWith<TestSupport::TPlainDirectoryReader>(stream, info);
}

}  // namespace TestSupport
