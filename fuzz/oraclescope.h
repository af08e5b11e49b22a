// Which inputs the analysis over the plain directory reader
// (tests/summary/plainanalysis.h) can serve as an oracle for in reasonable
// time. The plain reader clears a visited set of 262,144 buckets for every
// directory chain it walks, milliseconds apiece under the sanitizers, and
// walks whole chains where the library's reader stops at the directory it
// loads, so a DNG whose first directory lists thousands of SubIFDs would
// take minutes. It also has no step limit: the inputs on which the
// library's reader runs out of steps have many SubIFDs. Such inputs are
// left to the invariants; the rest are compared record for record.
#pragma once

#include <cstdint>
#include <span>

#include "tiffdata/byteorder.h"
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
    const uint16_t mark = TiffData::LoadLE16(bytes.data());
    if (mark != 0x4949 && mark != 0x4D4D)
        return true;
    const bool doSwap = mark == 0x4D4D;
    uint16_t version = TiffData::LoadLE16(bytes.data() + 2);
    TiffData::Swap16InPlaceIf(version, doSwap);
    TiffData::TMemoryStream stream(bytes);
    int64_t start = 0;
    if (version == 43) {
        stream.Seek(8, TiffData::TSeekOrigin::Begin);
        start = static_cast<int64_t>(TiffData::ReadU64(stream, doSwap));
    } else {
        uint32_t at4 = TiffData::LoadLE32(bytes.data() + 4);
        TiffData::Swap32InPlaceIf(at4, doSwap);
        start = at4;
    }
    TiffData::TDirectoryReader reader;
    reader.Stream = &stream;
    reader.LittleEndian = !doSwap;
    reader.BigTiff = version == 43;
    reader.InlineSize = reader.BigTiff ? 8 : 4;
    int32_t frames = 0;
    if (!reader.ReadIFD(0, start, frames))
        return true;
    return reader.CountValues(Tag::SubIFDs) <= kOracleMaxSubIfds;
}

}  // namespace FuzzChecks
