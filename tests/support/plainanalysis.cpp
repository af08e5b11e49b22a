#include "tests/support/plainanalysis.h"

#include <vector>

#include "summary/analysis_impl.h"
#include "tests/support/plainreader.h"
#include "tiffdata/tags.h"

namespace TestSupport {

// The selection as plainly as it is defined: every SubIFDs offset read
// first, then a whole walk from each in turn, so that the analysis's own
// way of taking them over the library's reader (each read once where it
// can be, fewer reads again where the stream's position counts) is held to
// what this gives.
void TPlainDirectoryReader::SelectMainImageAsDefined()
{
    const auto newSubfileType = [this] { return static_cast<int32_t>(ReadInteger(TiffData::Tag::NewSubfileType, 0, -1)); };
    if (newSubfileType() <= 0)
        return;
    const int32_t n = CountValues(TiffData::Tag::SubIFDs);
    std::vector<int64_t> offsets;
    for (int32_t k = 0; k < n; ++k)
        offsets.push_back(ReadInteger(TiffData::Tag::SubIFDs, k, 0));
    for (const int64_t offset : offsets) {
        int32_t scratch = 0;
        ReadIFD(0, offset, scratch);
        const int32_t type = newSubfileType();
        if (type == -1 || type == 0)
            break;
    }
}

}  // namespace TestSupport

namespace TestSupport {

bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info)
{
    return Summary::AnalyzeImageWith<TestSupport::TPlainDirectoryReader>(stream, info);
}

}  // namespace TestSupport
