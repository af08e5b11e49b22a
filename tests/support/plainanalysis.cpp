#include "tests/support/plainanalysis.h"

#include <vector>

#include "summary/analysis_impl.h"
#include "tests/support/plainreader.h"

namespace Summary::Detail {

// Over the plain reader the DNG main image is selected as plainly as it is
// defined: every SubIFDs offset read first, then a whole walk from each in
// turn, so that the library's way of taking them (each read once where it
// can be, fewer reads again where the stream's position counts) is held to
// what this gives.
template <>
void SelectDngMainImage<TestSupport::TPlainDirectoryReader>(TestSupport::TPlainDirectoryReader& reader)
{
    if (NewSubfileType(reader) <= 0)
        return;
    const int32_t n = reader.CountValues(Tag::SubIFDs);
    std::vector<int64_t> offsets;
    for (int32_t k = 0; k < n; ++k)
        offsets.push_back(reader.ReadInteger(Tag::SubIFDs, k, 0));
    for (const int64_t offset : offsets) {
        int32_t scratch = 0;
        reader.ReadIFD(0, offset, scratch);
        const int32_t type = NewSubfileType(reader);
        if (type == -1 || type == 0)
            break;
    }
}

}  // namespace Summary::Detail

namespace TestSupport {

bool AnalyzeWithPlainReader(TiffData::TByteStream& stream, Summary::TPicmeta& info)
{
    return Summary::AnalyzeImageWith<TestSupport::TPlainDirectoryReader>(stream, info);
}

}  // namespace TestSupport
