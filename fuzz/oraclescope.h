// Which inputs the analysis over the plain directory reader
// (tests/support/plainanalysis.h) can serve as an oracle for in reasonable
// time. The plain reader walks whole chains where the library's reader stops
// at the directory it loads, so a DNG whose first directory lists thousands
// of SubIFDs would take minutes. It also has no step limit: the inputs on which the
// library's reader runs out of steps have many SubIFDs. Such inputs are
// left to the invariants; the rest are compared record for record.
#pragma once

#include <cstdint>
#include <span>

#include "tiffdata/header.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace FuzzChecks {

namespace Tag = TiffData::Tag;

inline constexpr int32_t kOracleMaxSubIfds = 64;

// False when the first directory, read as the analysis reads it, holds more
// than kOracleMaxSubIfds SubIFDs values.
inline bool OracleApplies(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 16)
        return true;
    TiffData::TMemoryStream stream(bytes);
    const TiffData::THeader header = TiffData::ReadHeader(stream);
    if (!header.Tiff)
        return true;
    TiffData::TDirectoryReader reader;
    TiffData::ConfigureReader(reader, stream, header);
    int32_t frames = 0;
    if (!reader.ReadIFD(0, header.FirstOffset, frames))
        return true;
    return reader.CountValues(Tag::SubIFDs) <= kOracleMaxSubIfds;
}

}  // namespace FuzzChecks
