// The analysis of fuzzed bytes held to the bound on its work: the stream
// it reads counts every read and seek, and an input that makes more than
// the bound allows (or would make them without end) breaks the rule, so a
// loop that no longer ends on a count is found by the first input that
// makes it run long, not by a timeout alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "summary/analysis.h"
#include "summary/picmeta.h"
#include "tests/support/countingstream.h"
#include "tiffdata/stream.h"

namespace FuzzChecks {

// Analyses bytes into info and result; an empty text, or what broke the bound.
inline std::string AnalyzeWithinBound(std::span<const uint8_t> bytes, Summary::TPicmeta& info, bool& result)
{
    const auto size = static_cast<int64_t>(bytes.size());
    const int64_t bound = TestSupport::kAnalysisOperations.For(size);
    TiffData::TMemoryStream memory(bytes);
    // Past twice the bound in all the stream stops the analysis (which
    // takes the exception for a failure), so that it cannot go on for ever.
    TestSupport::TCountingStream stream(memory, 2 * bound);
    result = Summary::AnalyzeImage(stream, info);
    if (stream.RanAway || stream.Reads > bound || stream.Seeks > bound)
        return "the analysis made " + std::to_string(stream.Reads) + " reads and " + std::to_string(stream.Seeks) +
               " seeks of a file of " + std::to_string(size) + " bytes, more than the " + std::to_string(bound) +
               " each that its work allows";
    return "";
}

}  // namespace FuzzChecks
