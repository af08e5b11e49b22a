// The file header: byte order, version, the first directory's offset, and
// the CR2 mark; and a directory reader set up for the file it describes.
#pragma once

#include <cstdint>

#include "tiffdata/stream.h"

namespace TiffData {

struct THeader {
    // "II" or "MM": a TIFF-structured file. Nothing else is set otherwise.
    bool Tiff = false;
    bool LittleEndian = true;
    uint16_t Version = 0;  // 42 classic, 43 BigTIFF, others for the raw variants
    bool BigTiff = false;
    // Bytes 4 to 7 in the file's byte order, and where the chain starts
    // (bytes 8 to 15 in a BigTIFF).
    uint32_t At4 = 0;
    int64_t FirstOffset = 0;
    // "CR" at byte 8 of a file whose first directory is not at 8.
    bool Cr2 = false;
};

// The header read from a stream at its start, in the reads the analysis has
// always made (8 bytes, then the CR2 mark and the BigTIFF offset at 8 where
// they apply), so that a stream that cannot seek stands where it stood.
// Bytes the stream does not deliver count as 0; the analysis asks no header
// of a stream shorter than 8 bytes.
THeader ReadHeader(TByteStream& stream);

// A directory reader of either kind set up for the header's file: its
// stream, byte order and layout, offsets counted from the start.
template <typename TReader>
void ConfigureReader(TReader& reader, TByteStream& stream, const THeader& header)
{
    reader.Stream = &stream;
    reader.BaseOffset = 0;
    reader.LittleEndian = header.LittleEndian;
    reader.BigTiff = header.BigTiff;
}

}  // namespace TiffData
