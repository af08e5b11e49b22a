/*
 * Runs the analysis template over the library's directory reader and supplies its resolution
 * rounding.
 */
#include "summary/analysis.h"

#include <cmath>

#include "summary/analysis_impl.h"
#include "tiffdata/ifdreader.h"

namespace Summary {

double RoundHalfEven(double x)
{
    const double floor = std::floor(x);
    const double fraction = x - floor;
    if (fraction > 0.5)
        return floor + 1.0;
    if (fraction < 0.5)
        return floor;
    // A tie: 2.5 keeps floor 2; -2.5 has odd floor -3, giving -2.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

bool AnalyzeImage(TiffData::TByteStream& stream, TPicmeta& info)
{
    return AnalyzeImageWith<TiffData::TDirectoryReader>(stream, info);
}

}  // namespace Summary
